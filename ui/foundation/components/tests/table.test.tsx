import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { DataTable } from "..";
import { stubMedia } from "./media";

const rows = Array.from({ length: 15 }, (_, i) => ({
  id: `ORD-${i + 1}`,
  player: `玩家${i + 1}`,
  status: i % 2 ? "已完成" : "待接单",
  hiddenNote: i === 13 ? "secret-marker" : "",
}));
const columns = [{ key: "id", label: "编号" }, { key: "player", label: "玩家" }, "status"];

function bodyRows() {
  const table = screen.getByRole("table");
  return within(table).getAllByRole("row").slice(1);
}

describe("DataTable", () => {
  beforeEach(() => {
    stubMedia([]);
  });

  it("pages 15 rows as 7, 7, 1 and returns to page 1 when searching", async () => {
    const user = userEvent.setup();
    render(<DataTable columns={columns} rows={rows} />);
    expect(screen.getByText("共 15 条记录")).toBeInTheDocument();
    expect(screen.getByText("7 条 / 页")).toBeInTheDocument();
    const pager = screen.getByRole("navigation", { name: "表格分页" });
    expect(within(pager).getByRole("button", { name: "上一页" })).toBeDisabled();
    expect(bodyRows()).toHaveLength(7);

    await user.click(within(pager).getByRole("button", { name: "第 2 页" }));
    expect(bodyRows()).toHaveLength(7);
    expect(bodyRows()[0]).toHaveTextContent("ORD-8");
    await user.click(within(pager).getByRole("button", { name: "第 3 页" }));
    expect(bodyRows()).toHaveLength(1);
    expect(within(pager).getByRole("button", { name: "第 3 页" })).toHaveAttribute("aria-current", "page");
    expect(within(pager).getByRole("button", { name: "下一页" })).toBeDisabled();

    await user.type(screen.getByRole("searchbox", { name: "搜索编号、名称或关键词" }), "ord");
    expect(within(pager).getByRole("button", { name: "第 1 页" })).toHaveAttribute("aria-current", "page");
    expect(bodyRows()[0]).toHaveTextContent("ORD-1");
  });

  it("searches fields that are not shown, or only the row's search field when it has one", async () => {
    const user = userEvent.setup();
    const { rerender } = render(<DataTable columns={columns} rows={rows} />);
    await user.type(screen.getByRole("searchbox"), "SECRET-marker");
    expect(bodyRows()).toHaveLength(1);
    expect(bodyRows()[0]).toHaveTextContent("ORD-14");

    const withSearch = rows.map((row) => ({ ...row, search: row.id }));
    rerender(<DataTable columns={columns} rows={withSearch} />);
    expect(screen.getByText("未找到匹配记录")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "清除搜索" }));
    expect(screen.getByRole("searchbox")).toHaveValue("");
    expect(bodyRows()).toHaveLength(7);
  });

  it("shows the plain empty state without a search and snaps a vanished page back", async () => {
    const user = userEvent.setup();
    const { rerender } = render(<DataTable columns={columns} rows={rows} />);
    await user.click(screen.getByRole("button", { name: "第 3 页" }));
    rerender(<DataTable columns={columns} rows={rows.slice(0, 9)} />);
    expect(screen.getByRole("button", { name: "第 2 页" })).toHaveAttribute("aria-current", "page");
    expect(bodyRows()).toHaveLength(2);
    rerender(<DataTable columns={columns} rows={[]} />);
    expect(screen.getByText("暂时没有记录")).toBeInTheDocument();
    expect(screen.getByText("相关记录产生后会显示在这里。")).toBeInTheDocument();
  });

  it("shows the mobile card list instead of the table in the mobile layout", async () => {
    const media = stubMedia(["(max-width: 760px)"]);
    const user = userEvent.setup();
    const withActions = [...columns, { label: "操作", render: (row: { id: string }) => <button type="button">处理 {row.id}</button> }];
    render(<DataTable columns={withActions} rows={rows} />);
    expect(screen.queryByRole("table")).not.toBeInTheDocument();
    expect(screen.queryByRole("navigation", { name: "表格分页" })).not.toBeInTheDocument();
    expect(screen.getAllByRole("listitem")).toHaveLength(7);
    const firstCard = screen.getAllByRole("listitem")[0];
    expect(within(firstCard).getByText("玩家")).toBeInTheDocument();
    expect(within(firstCard).queryByText("操作")).not.toBeInTheDocument();
    expect(within(firstCard).getByRole("button", { name: "处理 ORD-1" })).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "加载更多 · 还有8条" }));
    expect(screen.getAllByRole("listitem")).toHaveLength(14);
    await user.click(screen.getByRole("button", { name: "加载更多 · 还有1条" }));
    expect(screen.getByText("已显示全部 15 条")).toBeInTheDocument();

    // A new search starts the list afresh.
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "ORD-1" } });
    expect(screen.getAllByRole("listitem")).toHaveLength(7);

    media.set("(max-width: 760px)", false);
    expect(await screen.findByRole("table")).toBeInTheDocument();
  });
});
