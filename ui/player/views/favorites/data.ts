import { apiRequest, UnconfirmedAnswer } from "../../../foundation/api";
import { rowsOf, useRecord, useWorkspaceRecord, useWrite, type Row } from "../../../foundation/frame";
import { usePeople } from "../../frame";
import { useMemo } from "react";

/** Names marked in the account's `favorite` record (name → true). */
export function favoriteNames(record: unknown): string[] {
  if (typeof record !== "object" || record === null || Array.isArray(record)) return [];
  return Object.entries(record as Row).filter(([, marked]) => marked === true).map(([name]) => name);
}

/** The favourite workers, as the worker list knows them (a name without a record still shows). */
export function useFavoriteWorkers(): Row[] {
  const record = useRecord("favorite");
  const people = usePeople();
  return useMemo(
    () => favoriteNames(record).map((name) => people.find((worker) => worker.name === name) ?? { id: `name:${name}`, name, image: "club-brand.webp", tag: "认证打手" }),
    [record, people],
  );
}

export function useReviews(): Row[] {
  const workspace = useWorkspaceRecord();
  return useMemo(() => rowsOf(workspace.reviews), [workspace]);
}

/** Removes a favourite: the saved map must come back without the name, else it is unconfirmed. */
export function useRemoveFavorite() {
  return useWrite<string, Row>({
    key: (name) => `favorite:remove:${name}`,
    send: (name) => apiRequest("/api/preferences/favorite", { method: "PUT", body: { name, enabled: false } }),
    check: (answer, name) => {
      if (typeof answer !== "object" || answer === null || Array.isArray(answer) || (answer as Row)[name] === true) throw new UnconfirmedAnswer();
      return answer as Row;
    },
    reload: "workspace",
  });
}
