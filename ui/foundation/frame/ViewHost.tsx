import { Component, lazy, Suspense, useEffect, useRef, type ComponentType, type LazyExoticComponent, type ReactNode } from "react";
import { Button, EmptyState, PageHeading, useViewEnter } from "../components";
import type { PageDef, ViewModule } from "./tables";

export const VIEW_LOADING = "正在打开页面…";
export const VIEW_FAILED = "此页面暂时无法显示";
export const VIEW_FAILED_TEXT = "其他页面和已填写的内容不受影响，可以重新打开此页面。";
export const VIEW_RETRY = "重新打开此页面";

// One lazy component per module, so that coming back to a page does not load it again.
const loaded = new Map<ViewModule, LazyExoticComponent<ComponentType>>();
function viewOf(module: ViewModule): LazyExoticComponent<ComponentType> {
  let view = loaded.get(module);
  if (!view) {
    view = lazy(module);
    loaded.set(module, view);
  }
  return view;
}

// Modules fetched ahead of their first visit: their view draws at once, with no loading state.
const fetched = new Map<ViewModule, ComponentType>();

/** Fetches a view's module ahead of its visit; a failure is left for the visit to meet. */
export function prefetchView(module: ViewModule): Promise<void> {
  if (fetched.has(module)) return Promise.resolve();
  return module().then(
    (loadedModule) => {
      fetched.set(module, loadedModule.default);
    },
    () => {},
  );
}

/**
 * The view for a module, chosen once per module while mounted: a view drawn through `lazy`
 * stays that component even after a prefetch lands, so it is never remounted.
 */
function useViewOf(module: ViewModule): ComponentType {
  const chosen = useRef<{ module: ViewModule; View: ComponentType } | null>(null);
  if (!chosen.current || chosen.current.module !== module) chosen.current = { module, View: fetched.get(module) ?? viewOf(module) };
  return chosen.current.View;
}

const idle = (run: () => void): (() => void) => {
  if (typeof window.requestIdleCallback === "function") {
    const handle = window.requestIdleCallback(run, { timeout: 2_000 });
    return () => window.cancelIdleCallback(handle);
  }
  const timer = setTimeout(run, 200);
  return () => clearTimeout(timer);
};

/** After the first load, fetches the pages' view modules one at a time while the browser is idle. */
export function usePrefetchViews(pages: readonly PageDef[], ready: boolean): void {
  useEffect(() => {
    if (!ready) return;
    const modules = pages.map((page) => page.view).filter((module): module is ViewModule => Boolean(module));
    let cancel = () => {};
    let stopped = false;
    const next = (index: number) => {
      if (stopped || index >= modules.length) return;
      cancel = idle(() => {
        void prefetchView(modules[index]!).then(() => next(index + 1));
      });
    };
    next(0);
    return () => {
      stopped = true;
      cancel();
    };
  }, [pages, ready]);
}

interface BoundaryState {
  failed: boolean;
}

/** Keeps a failing view to itself: the frame, the other pages and open dialogs stay. */
class ViewBoundary extends Component<{ module: ViewModule; children?: ReactNode }, BoundaryState> {
  override state: BoundaryState = { failed: false };

  static getDerivedStateFromError(): BoundaryState {
    return { failed: true };
  }

  private retry = () => {
    // A module that failed to load is asked for again.
    loaded.delete(this.props.module);
    fetched.delete(this.props.module);
    this.setState({ failed: false });
  };

  override render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div role="alert">
        <EmptyState title={VIEW_FAILED} text={VIEW_FAILED_TEXT} action={<Button variant="primary" onClick={this.retry}>{VIEW_RETRY}</Button>} />
      </div>
    );
  }
}

/** A lazily loaded module's component inside its own error boundary and `Suspense`. */
export function LazyView({ module }: { module: ViewModule }) {
  const View = useViewOf(module);
  return (
    <ViewBoundary module={module}>
      <Suspense fallback={<EmptyState title={VIEW_LOADING} text="即将准备好，请稍候…" />}>
        <View />
      </Suspense>
    </ViewBoundary>
  );
}

/** The page's own view, loaded lazily; a page without one shows its title. */
export function ViewHost({ page }: { page: PageDef }) {
  const ref = useRef<HTMLElement | null>(null);
  useViewEnter(ref, page.path);
  return (
    <section ref={ref} className="frame-view" data-view={page.path}>
      {page.view ? <LazyView key={page.path} module={page.view} /> : <PageHeading title={page.title} />}
    </section>
  );
}
