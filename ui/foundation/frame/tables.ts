import type { ComponentType } from "react";
import type { OverlayDef } from "../overlays";
import type { Workspace } from "../session";
import type { WorkspacePart } from "../workspace-data";

/** A view's module: its default export is the view, loaded the first time its page is shown. */
export type ViewModule = () => Promise<{ default: ComponentType }>;

export interface PageDef {
  /** Page id carried on the main area (U01, W01 …). */
  id: string;
  path: string;
  title: string;
  view?: ViewModule;
}

/** Everything that tells one workspace's frame from the other's. */
export interface FrameTables {
  workspace: Workspace;
  /** "用户端" or "打手端": the main area's name and part of the window title. */
  label: string;
  /** The first page is the default one. */
  pages: readonly PageDef[];
  overlays: readonly OverlayDef[];
  /** Overlays that act on one order and carry it in the route. */
  orderBound: ReadonlySet<string>;
  /** Overlays that open only on their own page. */
  ownPageOnly?: ReadonlySet<string>;
  /** The workspace data the frame polls. */
  parts: readonly WorkspacePart[];
}
