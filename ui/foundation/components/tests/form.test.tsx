import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Dialog, Field, Select, TextInput, useInvalidFocus } from "..";
import { stubMedia } from "./media";

beforeEach(() => {
  stubMedia([]);
  // jsdom lays nothing out; every connected element counts as laid out here.
  vi.spyOn(Element.prototype, "getClientRects").mockImplementation(function (this: Element) {
    return (this.isConnected ? [{}] : []) as unknown as DOMRectList;
  });
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  delete (Element.prototype as Partial<Element>).scrollIntoView;
});

describe("Field", () => {
  it("labels, describes and marks its single control", () => {
    const { rerender } = render(
      <Field label="昵称" required help="2 到 12 个字" error="请填写昵称">
        <TextInput />
      </Field>,
    );
    const input = screen.getByRole("textbox", { name: "昵称 *" });
    const help = screen.getByText("2 到 12 个字");
    const error = screen.getByText("请填写昵称");
    expect(input.id).toMatch(/^ui-field-.+-control-1$/);
    expect(help.id).toMatch(/^ui-field-.+-help$/);
    expect(input).toHaveAttribute("aria-describedby", `${help.id} ${error.id}`);
    expect(input).toHaveAttribute("aria-invalid", "true");
    expect(screen.getByRole("group", { name: "昵称 *" })).toHaveAttribute("aria-invalid", "true");

    rerender(
      <Field label="昵称" required help="2 到 12 个字">
        <TextInput />
      </Field>,
    );
    expect(input).not.toHaveAttribute("aria-invalid");
    expect(input).toHaveAttribute("aria-describedby", help.id);
  });

  it("keeps a control's own description and invalid mark", () => {
    const { rerender } = render(
      <Field label="金额" error="请输入有效的非负数字">
        <TextInput aria-describedby="own-note" aria-invalid="true" />
        <span id="own-note">含手续费</span>
      </Field>,
    );
    const input = screen.getByRole("textbox");
    expect(input.getAttribute("aria-describedby")?.split(" ")[0]).toBe("own-note");
    rerender(
      <Field label="金额">
        <TextInput aria-describedby="own-note" aria-invalid="true" />
        <span id="own-note">含手续费</span>
      </Field>,
    );
    expect(input).toHaveAttribute("aria-invalid", "true");
    expect(input).toHaveAttribute("aria-describedby", "own-note");
  });

  it("with two controls the label is plain text that still names both", () => {
    render(
      <Field label="时间段">
        <TextInput />
        <TextInput aria-label="结束时间" />
      </Field>,
    );
    expect(screen.getByText("时间段").tagName).toBe("SPAN");
    const [start, end] = screen.getAllByRole("textbox");
    expect(start).toHaveAccessibleName("时间段");
    expect(end).toHaveAccessibleName("结束时间");
  });

  it("wires controls added later and skips nested fields", async () => {
    function Growing() {
      const [more, setMore] = useState(false);
      return (
        <Field label="外层" error="错误">
          <TextInput aria-label="一" />
          {more ? <TextInput aria-label="二" /> : null}
          <Field label="内层"><TextInput /></Field>
          <button type="button" onClick={() => setMore(true)}>加一项</button>
        </Field>
      );
    }
    const user = userEvent.setup();
    render(<Growing />);
    await user.click(screen.getByRole("button", { name: "加一项" }));
    expect(screen.getByRole("textbox", { name: "二" })).toHaveAttribute("aria-invalid", "true");
    expect(screen.getByRole("textbox", { name: "内层" })).not.toHaveAttribute("aria-invalid");
  });
});

function TwoFieldForm({ disableFirst = false }: { disableFirst?: boolean }) {
  const ref = useRef<HTMLFormElement | null>(null);
  const focusInvalid = useInvalidFocus(ref);
  const [errors, setErrors] = useState(false);
  return (
    <form
      ref={ref}
      onSubmit={(event) => {
        event.preventDefault();
        setErrors(true);
        focusInvalid();
      }}
    >
      <Field label="开始"><TextInput /></Field>
      <Field label="手机号" error={errors ? "请输入11位手机号" : undefined}><TextInput disabled={disableFirst} /></Field>
      <Field label="备注" error={errors ? "请填写备注" : undefined}><TextInput /></Field>
      <button type="submit">提交</button>
    </form>
  );
}

describe("focus on the first invalid field", () => {
  it("focuses the first invalid field in page order once its error is drawn", async () => {
    const user = userEvent.setup();
    render(<TwoFieldForm />);
    await user.click(screen.getByRole("button", { name: "提交" }));
    expect(screen.getByRole("textbox", { name: "手机号" })).toHaveFocus();
    expect(Element.prototype.scrollIntoView).toHaveBeenCalledWith({ block: "center" });
  });

  it("passes over a control that cannot take focus", async () => {
    const user = userEvent.setup();
    render(<TwoFieldForm disableFirst />);
    await user.click(screen.getByRole("button", { name: "提交" }));
    expect(screen.getByRole("textbox", { name: "备注" })).toHaveFocus();
  });

  it("leaves the focus alone while a dialog that does not hold the form is open", async () => {
    render(
      <>
        <TwoFieldForm />
        <Dialog open title="确认"><button type="button">好</button></Dialog>
      </>,
    );
    const dialogButton = screen.getByRole("button", { name: "好" });
    expect(dialogButton).toHaveFocus();
    act(() => screen.getByRole("button", { name: "提交" }).closest("form")!.requestSubmit());
    expect(dialogButton).toHaveFocus();
  });
});

describe("Select", () => {
  it("shows the first enabled option when the value matches none, and chooses", async () => {
    const onChange = vi.fn();
    const user = userEvent.setup();
    render(
      <Field label="段位">
        <Select value="X" onChange={onChange} options={[{ value: "S级", disabled: true }, "A级", "B级"]} />
      </Field>,
    );
    const trigger = screen.getByRole("combobox", { name: "段位" });
    expect(trigger).toHaveTextContent("界主");
    await user.click(trigger);
    const listbox = screen.getByRole("listbox", { name: "段位" });
    expect(screen.getByRole("option", { name: "界主" })).toHaveAttribute("aria-selected", "true");
    expect(listbox).toBeInTheDocument();
    await user.click(screen.getByRole("option", { name: "不朽" }));
    expect(onChange).not.toHaveBeenCalled();
    await user.click(screen.getByRole("option", { name: "域主" }));
    expect(onChange).toHaveBeenCalledWith("B级");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });

  it("is disabled and reads 暂无可选项 with only disabled options", () => {
    render(<Select aria-label="服务器" options={[{ value: "1", label: "一区", disabled: true }]} />);
    const trigger = screen.getByRole("combobox", { name: "服务器" });
    expect(trigger).toBeDisabled();
    expect(trigger).toHaveTextContent("暂无可选项");
  });

  it("compares values as text and moves by keyboard", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Select aria-label="数量" value={2} onChange={onChange} options={[{ value: 1, label: "一" }, { value: 2, label: "二" }, { value: 3, label: "三" }]} />);
    const trigger = screen.getByRole("combobox", { name: "数量" });
    expect(trigger).toHaveTextContent("二");
    trigger.focus();
    await user.keyboard("{ArrowDown}{ArrowDown}{Enter}");
    expect(onChange).toHaveBeenCalledWith("3");
  });

  it("opens as a sheet with a close button in the mobile layout", async () => {
    stubMedia(["(max-width: 760px)"]);
    const user = userEvent.setup();
    render(<Field label="区服"><Select options={["一区", "二区"]} /></Field>);
    await user.click(screen.getByRole("combobox", { name: "区服" }));
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "关闭选择" }));
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });
});
