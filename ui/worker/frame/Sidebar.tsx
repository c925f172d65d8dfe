import { Button } from "../../foundation/components";
import { FrameSidebar, type NavGroup } from "../../foundation/frame";
import { useWorkerActions } from "./model";
import { useQualification } from "./qualification";
import { NAV_GROUPS, WORKER_TABLES } from "./tables";

const GROUPS: readonly NavGroup[] = NAV_GROUPS.map((group) => ({
  title: group.title,
  links: group.pages.map((page) => ({ label: page.title, page: page.path, icon: page.icon })),
}));

/** The frame's side bar with the worker's navigation; its call to action is the qualification's next step. */
export function Sidebar() {
  const { performNext } = useWorkerActions();
  const qualification = useQualification();
  const quick = (
    <Button variant="primary" icon="bolt" className="frame-sidebar__quick" disabled={qualification.busy} onClick={() => performNext()}>
      {qualification.next.label}
    </Button>
  );
  return <FrameSidebar tables={WORKER_TABLES} groups={GROUPS} quick={quick} />;
}
