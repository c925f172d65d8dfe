import type { SiteFields } from "../../../foundation/content";
import { categoryInfo } from "../market/rules";

type Row = Record<string, unknown>;

export interface Play {
  id: string;
  name: string;
  icon: string;
  image: string;
  images: string[];
  description: string;
  content: string;
}

export interface PlayGroup {
  id: string;
  name: string;
  icon: string;
  intro: string;
  plays: Play[];
}

const str = (value: unknown): string => (typeof value === "string" ? value : value === undefined || value === null ? "" : String(value));

/** Playbook entries grouped by category in order of first appearance, each play completed from its group and entry. */
export function groupPlaybook(entries: readonly Row[], section: (name: string) => SiteFields): PlayGroup[] {
  const groups = new Map<string, PlayGroup>();
  for (const entry of entries) {
    const service = str(entry.service);
    let group = groups.get(service);
    if (!group) {
      const info = categoryInfo(service, section);
      group = { id: info.id, name: info.name, icon: info.icon, intro: info.intro, plays: [] };
      groups.set(service, group);
    }
    const own = Array.isArray(entry.plays) && entry.plays.length > 0 ? (entry.plays as Row[]) : [{ id: entry.id, name: entry.name }];
    for (const play of own) {
      const description = str(play.description) || str(entry.description);
      group.plays.push({
        id: str(play.id),
        name: str(play.name),
        icon: str(play.icon) || group.icon,
        image: str(play.image) || str(entry.image),
        images: Array.isArray(play.images) ? play.images.map(str).filter(Boolean) : [],
        description,
        content: str(play.content) || description,
      });
    }
  }
  return [...groups.values()].filter((g) => g.plays.length > 0);
}

/** The group the route asks for: by `category`, else the one holding `play`, else the first. */
export function currentGroup(groups: readonly PlayGroup[], category: string | undefined, play: string | undefined): PlayGroup | undefined {
  return (category ? groups.find((g) => g.id === category) : undefined) ?? (play ? groups.find((g) => g.plays.some((p) => p.id === play)) : undefined) ?? groups[0];
}
