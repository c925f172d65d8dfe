import { useMemo } from "react";
import type { Row } from "../../../foundation/frame";
import { lowestOfferPrice, serviceMatches, sortServices, workerMatches, type SortId } from "../market/rules";

export interface Directory {
  categories: string[];
  services: Row[];
  workers: Array<{ worker: Row; lowestPrice: number | null }>;
}

/** The directory's services and matching workers for a category ("" = all), a sort and a term. */
export function useDirectory(catalog: readonly Row[], people: readonly Row[], category: string, sort: SortId, term: string): Directory {
  const categories = useMemo(() => [...new Set(catalog.map((s) => String(s.service ?? "")).filter(Boolean))], [catalog]);
  const services = useMemo(
    () => sortServices(catalog.filter((s) => (!category || s.service === category) && serviceMatches(s, term)), sort),
    [catalog, category, sort, term],
  );
  const workers = useMemo(() => {
    if (!term) return [];
    return people
      .filter((w) => workerMatches(w, term) && (!category || (Array.isArray(w.certifiedServices) && w.certifiedServices.includes(category))))
      .map((worker) => ({ worker, lowestPrice: lowestOfferPrice(worker, catalog) }));
  }, [people, catalog, category, term]);
  return { categories, services, workers };
}
