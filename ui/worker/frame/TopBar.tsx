import { Icon } from "../../foundation/components";
import { FrameTopBar, useFrameLocation } from "../../foundation/frame";
import { WORKER_TABLES, WORKSPACE_LABEL } from "./tables";

/** The frame's top bar led by where the worker is. */
export function TopBar({ unseen, avatar }: { unseen: number; avatar?: string }) {
  const { page } = useFrameLocation();
  const lead = (
    <nav className="worker-topbar__crumbs" aria-label="当前位置">
      <span>{WORKSPACE_LABEL}</span>
      <Icon name="right" size={14} />
      <span aria-current="page">{page.title}</span>
    </nav>
  );
  return <FrameTopBar tables={WORKER_TABLES} lead={lead} unread={unseen} avatar={avatar} fallbackName="打手" />;
}
