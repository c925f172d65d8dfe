import { useEffect, useMemo, useState } from "react";
import { Checkbox, EmptyState, Notice, PageHeading, Select, TextInput, tierOrder } from "../../../foundation/components";
import { apiRequest } from "../../../foundation/api";
import { loadErrorText } from "../../../foundation/feature-data";
import { useCatalog, usePeople } from "../../frame";
import { WorkerCard } from "../market/components";
import { levelMatches, lowestOfferPrice } from "../market/rules";
import "../market/market.css";

export const CATEGORIES_UNVERIFIED = "分类目录暂无法核验。";

/** The category names of `/api/catalog/categories`, read once; a failure keeps none. */
function useCategoryNames(): { names: string[]; error: string } {
  const [state, setState] = useState<{ names: string[]; error: string }>({ names: [], error: "" });
  useEffect(() => {
    const controller = new AbortController();
    apiRequest("/api/catalog/categories", { signal: controller.signal }).then(
      (answer) => {
        if (controller.signal.aborted) return;
        if (!Array.isArray(answer)) return setState({ names: [], error: CATEGORIES_UNVERIFIED });
        setState({ names: answer.map((c) => String((c as { name?: unknown })?.name ?? "")).filter(Boolean), error: "" });
      },
      (error) => {
        if (!controller.signal.aborted) setState({ names: [], error: loadErrorText(error) });
      },
    );
    return () => controller.abort();
  }, []);
  return state;
}

/** 实力打手: every listed worker, filtered by name, service, level and availability together. */
export default function WorkersView() {
  const people = usePeople();
  const catalog = useCatalog();
  const categories = useCategoryNames();
  const [query, setQuery] = useState("");
  const [service, setService] = useState("");
  const [level, setLevel] = useState("");
  const [onlyOpen, setOnlyOpen] = useState(false);

  const services = useMemo(() => {
    const own = people.flatMap((w) => (Array.isArray(w.certifiedServices) ? w.certifiedServices.map(String) : []));
    return [...new Set([...categories.names, ...own])];
  }, [people, categories.names]);
  const term = query.trim().toLowerCase();
  const shown = useMemo(
    () =>
      people.filter(
        (w) =>
          String(w.name ?? "").toLowerCase().includes(term) &&
          (!service || (Array.isArray(w.certifiedServices) && w.certifiedServices.includes(service))) &&
          levelMatches(w, level) &&
          (!onlyOpen || w.status === "可接单"),
      ),
    [people, term, service, level, onlyOpen],
  );

  return (
    <div className="workers">
      <PageHeading eyebrow="OPERATORS / 精选打手" title="找到你的可靠队友" subtitle="每一位打手经过平台审核，用实力兑现每一份信任。" />
      <div className="workers-filters" role="group" aria-label="筛选打手">
        <TextInput type="search" aria-label="搜索打手昵称" placeholder="搜索打手昵称" value={query} onChange={(e) => setQuery(e.target.value)} />
        <Select aria-label="筛选服务" value={service} options={[{ value: "", label: "全部服务" }, ...services]} onChange={setService} />
        <Select aria-label="筛选等级" value={level} options={[{ value: "", label: "全部等级" }, ...tierOrder]} onChange={setLevel} />
        <Checkbox label="只看可接单" checked={onlyOpen} onChange={(e) => setOnlyOpen(e.target.checked)} />
      </div>
      {categories.error ? <Notice tone="warning" icon="alert">{categories.error}</Notice> : null}
      {shown.length === 0 ? (
        <EmptyState title="没有符合筛选条件的打手" text="可以切换等级、服务类型，或清除搜索词。" />
      ) : (
        <div className="market-worker-grid">
          {shown.map((w) => <WorkerCard key={String(w.id)} worker={w} lowestPrice={lowestOfferPrice(w, catalog)} />)}
        </div>
      )}
    </div>
  );
}
