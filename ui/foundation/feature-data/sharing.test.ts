import { describe, expect, it } from "vitest";
import { keepUnchanged } from "./sharing";

const order = (id: string, status = "待接单", crew: string[] = []) => ({ id, status, crew: crew.map((name) => ({ name })) });
const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value));

describe("keepUnchanged", () => {
  it("keeps the previous answer itself when nothing changed", () => {
    const previous = { orders: [order("A"), order("B", "进行中", ["甲"])], total: 2 };
    expect(keepUnchanged(previous, copy(previous))).toBe(previous);
  });

  it.each([
    ["a field changes", (list: ReturnType<typeof order>[]) => [list[0], { ...list[1], status: "已完成" }, list[2]], [0, 2]],
    ["a nested record changes", (list: ReturnType<typeof order>[]) => [list[0], list[1], order("C", "待接单", ["乙"])], [0, 1]],
    ["records move", (list: ReturnType<typeof order>[]) => [list[2], list[0], list[1]], [0, 1, 2]],
    ["one record goes", (list: ReturnType<typeof order>[]) => [list[0], list[2]], [0, 2]],
    ["one record comes", (list: ReturnType<typeof order>[]) => [...list, order("D")], [0, 1, 2]],
    ["the last record goes", (list: ReturnType<typeof order>[]) => [list[0], list[1]], [0, 1]],
  ])("when %s: a new list equal to the answer, the untouched records kept", (_, change, kept) => {
    const previous = [order("A"), order("B", "进行中", ["甲"]), order("C")];
    const next = copy(change(previous));
    const shared = keepUnchanged(previous, next);
    expect(shared).not.toBe(previous);
    expect(shared).toEqual(next);
    for (const index of kept) expect(shared).toContain(previous[index]);
    expect(shared.filter((item) => previous.includes(item))).toHaveLength(kept.length);
  });

  it("notices a key that comes or goes even when the other values are equal", () => {
    const previous = { id: "A", status: "待接单", note: "" };
    const fewer = keepUnchanged(previous, { id: "A", status: "待接单" });
    expect(fewer).toEqual({ id: "A", status: "待接单" });
    const more = keepUnchanged(previous, { id: "A", status: "待接单", note: "", urgent: true });
    expect(more).toEqual({ id: "A", status: "待接单", note: "", urgent: true });
    expect(keepUnchanged(previous, { id: "A", status: "待接单", other: "" })).toEqual({ id: "A", status: "待接单", other: "" });
  });

  it("matches records by id, not by place, and tells apart values of other types", () => {
    const previous = [order("A"), order("B")];
    const swapped = keepUnchanged(previous, copy([previous[1], previous[0]]));
    expect(swapped[0]).toBe(previous[1]);
    expect(swapped[1]).toBe(previous[0]);
    expect(keepUnchanged({ amount: 0 }, { amount: "0" })).toEqual({ amount: "0" });
    expect(keepUnchanged({ list: [] }, { list: null })).toEqual({ list: null });
    expect(keepUnchanged([null], [undefined])).toEqual([undefined]);
  });
});
