import { PageHeading } from "../../foundation/components";
import type { PlayerPageDef } from "./tables";

// Each page's view plugs in here as it is built (loaded lazily per page); until then the
// page shows its title and nothing else.

export function PageView({ page }: { page: PlayerPageDef }) {
  return (
    <section className="player-page" data-view={page.path}>
      <PageHeading title={page.title} />
    </section>
  );
}
