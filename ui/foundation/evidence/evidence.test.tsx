import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setSessionToken } from "../api";
import { fakeService } from "../../test/fakeService";
import { EvidenceViewer, evidenceCaption, orderEvidenceSections } from ".";

describe("evidence rules", () => {
  it("captions size in whole KB rounded up, and video seconds with one decimal", () => {
    expect(evidenceCaption({ name: "a.png", url: "/f/1", mime: "image/png", size: 1025 })).toBe("a.png · 2 KB");
    expect(evidenceCaption({ name: "v.mp4", url: "/f/2", mime: "video/mp4", size: 2048, durationMs: 12340 })).toBe("v.mp4 · 2 KB · 12.3 秒");
  });
  it("builds only the sections that have files, numbering earlier ones from 1", () => {
    const file = (name: string) => ({ id: name, name, url: `/api/orders/OD1/files/${name}`, mime: "image/png", size: 10 });
    const sections = orderEvidenceSections({
      requestProofs: [file("need")],
      progressProofs: [],
      completion: { files: [file("done")], worker: "夜航", time: "2026-12-01T12:05:00Z", description: "" },
      afterSale: { files: [] },
      previousAfterSales: [{ files: [file("as1")] }],
      previousCompletions: [{ files: [file("c1")] }, { files: [file("c2")] }],
    });
    expect(sections.map((s) => s.title)).toEqual(["需求截图", "结单凭证", "历史售后凭证 1", "历史结单凭证 1", "历史结单凭证 2"]);
    expect(sections[1]!.note).toBe("未填写结单说明\n上传人 夜航 · 2026-12-01 20:05");
  });
});

describe("evidence viewer", () => {
  beforeEach(() => {
    setSessionToken("tok-1");
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: vi.fn(() => "blob:file"), revokeObjectURL: vi.fn() }));
  });
  afterEach(() => vi.unstubAllGlobals());

  it("reads each file with the token, moves by keyboard and shows the service's refusal", async () => {
    const service = fakeService((request) => (request.url.endsWith("/files/ok") ? { text: "png" } : { status: 404, body: { detail: "gone" } }));
    render(
      <EvidenceViewer
        sections={[
          { title: "结单凭证", files: [{ name: "ok.png", url: "/api/orders/OD1/files/ok", mime: "image/png", size: 100 }] },
          { title: "售后截图", files: [{ name: "lost.mp4", url: "/api/orders/OD1/files/lost", mime: "video/mp4", size: 100, durationMs: 1000 }] },
        ]}
      />,
    );
    expect(screen.getByText("正在读取凭证…")).toBeInTheDocument();
    expect(await screen.findByRole("img", { name: "ok.png" })).toHaveAttribute("src", "blob:file");
    expect(service.seen[0]!.headers.get("Authorization")).toBe("Bearer tok-1");
    const region = screen.getByRole("region", { name: "订单凭证" });
    act(() => void fireEvent.keyDown(region, { key: "ArrowRight" }));
    expect(await screen.findByText("无权读取文件，或文件已失效")).toBeInTheDocument();
    expect(screen.getByText("lost.mp4 · 1 KB · 1.0 秒")).toBeInTheDocument();
    expect(screen.getByText("2 / 2")).toBeInTheDocument();
    act(() => void fireEvent.keyDown(region, { key: "Home" }));
    expect(await screen.findByRole("img", { name: "ok.png" })).toBeInTheDocument();
  });

  it("says so when there is nothing to show", () => {
    render(<EvidenceViewer sections={[]} />);
    expect(screen.getByText("暂无订单凭证")).toBeInTheDocument();
    expect(screen.getByText("上传的截图和视频会保存在此处。")).toBeInTheDocument();
  });
});
