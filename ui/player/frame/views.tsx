import { useRef } from "react";
import { PageHeading, useViewEnter } from "../../foundation/components";
import type { PlayerPageDef } from "./tables";

// Each page's view plugs in here as it is built (loaded lazily per page); until then the
// page shows its title and nothing else.

export function PageView({ page }: { page: PlayerPageDef }) {
  const ref = useRef<HTMLElement | null>(null);
  useViewEnter(ref, page.path);
  return (
    <section ref={ref} className="player-page" data-view={page.path}>
      <PageHeading title={page.title} />
    </section>
  );
}
