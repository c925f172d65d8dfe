import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LazyView, prefetchView, VIEW_FAILED, VIEW_LOADING } from "../ViewHost";

const view = (text: string) => async () => ({ default: () => <p>{text}</p> });

describe("view prefetch", () => {
  it("draws a prefetched view at once, and an unfetched one after its load", async () => {
    const early = view("已预先读取");
    await prefetchView(early);
    render(<LazyView module={early} />);
    expect(screen.getByText("已预先读取")).toBeInTheDocument();
    expect(screen.queryByText(VIEW_LOADING)).not.toBeInTheDocument();

    render(<LazyView module={view("首次访问")} />);
    expect(screen.getByText(VIEW_LOADING)).toBeInTheDocument();
    expect(await screen.findByText("首次访问")).toBeInTheDocument();
  });

  it("leaves a module that failed to prefetch to its visit, which shows the failure", async () => {
    const broken = () => Promise.reject(new Error("chunk missing"));
    await expect(prefetchView(broken)).resolves.toBeUndefined();
    const quiet = console.error;
    console.error = () => {};
    try {
      render(<LazyView module={broken} />);
      expect(await screen.findByText(VIEW_FAILED)).toBeInTheDocument();
    } finally {
      console.error = quiet;
    }
  });
});
