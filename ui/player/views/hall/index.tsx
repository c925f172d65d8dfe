import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { Button, Dialog, EmptyState, Icon, Select, useMobileLayout } from "../../../foundation/components";
import { useSiteContent } from "../../../foundation/content";
import { useFrameActions, useFrameLocation, type Row } from "../../../foundation/frame";
import { useCatalog, usePeople, usePlayerActions } from "../../frame";
import { WorkerCard } from "../market/components";
import { categoryInfo, searchTerm, SORTS, type SortId } from "../market/rules";
import { Carousel } from "./Carousel";
import { useDirectory, type Directory } from "./directory";
import { RankingPanel } from "./RankingPanel";
import { Announcements, DiscoveryTiles, UtilityButtons } from "./Rail";
import { ServiceCard } from "./ServiceCard";
import "../market/market.css";
import "./hall.css";

const ASSURANCES = ["平台担保", "入驻审核", "验收后结算", "客服工单"];

function useCategoryLabel() {
  const { sections } = useSiteContent();
  return useCallback((name: string) => categoryInfo(name, (key) => sections[key] ?? {}), [sections]);
}

function MatchingWorkers({ workers }: { workers: Directory["workers"] }) {
  if (workers.length === 0) return null;
  return (
    <section className="hall-matching" aria-label="匹配的打手">
      <h2>匹配的打手</h2>
      <div className="market-worker-grid">
        {workers.map(({ worker, lowestPrice }) => <WorkerCard key={String(worker.id)} worker={worker} lowestPrice={lowestPrice} />)}
      </div>
    </section>
  );
}

interface DirectoryProps {
  directory: Directory;
  term: string;
  rawTerm: string;
  category: string;
  setCategory: (name: string) => void;
  sort: SortId;
  setSort: (sort: SortId) => void;
  choose: (service: Row) => void;
  showAll: () => void;
}

function WideDirectory({ directory, term, rawTerm, category, setCategory, sort, setSort, choose, showAll }: DirectoryProps) {
  const label = useCategoryLabel();
  const { go } = useFrameActions();
  const { services, workers } = directory;
  return (
    <section className="hall-directory" id="hall-directory" aria-label="服务目录">
      <div className="hall-directory__bar">
        <div role="group" aria-label="服务分类" className="hall-chips">
          {["", ...directory.categories].map((name) => {
            const info = name ? label(name) : null;
            return (
              <button key={name || "all"} type="button" aria-pressed={category === name} onClick={() => setCategory(name)}>
                {info && <Icon name={info.icon} size={14} />}
                {info ? info.name : "全部"}
              </button>
            );
          })}
        </div>
        <div role="group" aria-label="排序" className="hall-chips is-sorts">
          {SORTS.map((s) => (
            <button key={s.id} type="button" aria-pressed={sort === s.id} onClick={() => setSort(sort === s.id ? "default" : s.id)}>{s.label}</button>
          ))}
        </div>
      </div>
      {term && (
        <p className="hall-directory__result" role="status">
          “{rawTerm}” 的搜索结果 · {services.length} 项服务 · {workers.length} 位打手
          <Button size="small" variant="ghost" onClick={() => go("user/hall")}>清除搜索</Button>
        </p>
      )}
      {services.length > 0 ? (
        <div className="hall-service-grid">
          {services.map((s) => <ServiceCard key={String(s.id)} service={s} label={label(String(s.service ?? "")).name} onChoose={choose} />)}
        </div>
      ) : workers.length > 0 ? null : term || category ? (
        <EmptyState title="暂未找到匹配的服务" text="换个关键词，或查看全部服务。" action={<Button onClick={showAll}>查看全部服务</Button>} />
      ) : (
        <EmptyState title="暂无已上架的服务" text="运营发布可售套餐后，会出现在这里。" />
      )}
      <MatchingWorkers workers={workers} />
    </section>
  );
}

function CompactDirectory({ directory, term, category, setCategory, sort, setSort, choose, showAll }: DirectoryProps) {
  const label = useCategoryLabel();
  const [sheet, setSheet] = useState(false);
  const bar = useRef<HTMLDivElement>(null);
  const { services, workers } = directory;
  useEffect(() => {
    const box = bar.current;
    const active = box?.querySelector<HTMLElement>("[aria-pressed='true']");
    if (!box || !active) return;
    // Scroll only the bar, keeping 4 px of the neighbour in view.
    if (active.offsetLeft < box.scrollLeft + 4) box.scrollLeft = active.offsetLeft - 4;
    else if (active.offsetLeft + active.offsetWidth > box.scrollLeft + box.clientWidth - 4)
      box.scrollLeft = active.offsetLeft + active.offsetWidth - box.clientWidth + 4;
  }, [category]);
  const pick = (name: string) => {
    setCategory(name);
    setSheet(false);
  };
  return (
    <section className="hall-directory is-compact" id="hall-directory" aria-label="服务目录">
      <div className="hall-compact-bar">
        <div className="hall-chips is-scroll" ref={bar} role="group" aria-label="服务分类">
          {["", ...directory.categories].map((name) => (
            <button key={name || "all"} type="button" aria-pressed={category === name} onClick={() => setCategory(name)}>
              {name ? label(name).name : "全部"}
            </button>
          ))}
        </div>
        <Button size="small" variant="ghost" onClick={() => setSheet(true)}>全部分类</Button>
      </div>
      <div className="hall-compact-count">
        <span role="status">{term ? "搜索结果" : "可预约服务"} · {services.length}项</span>
        <Select
          aria-label="排序"
          value={sort}
          options={[{ value: "default", label: "默认" }, ...SORTS.map((s) => ({ value: s.id, label: s.label }))]}
          onChange={(value) => setSort(value as SortId)}
        />
      </div>
      {services.length > 0 ? (
        <div className="hall-service-list">
          {services.map((s) => <ServiceCard key={String(s.id)} compact service={s} label={label(String(s.service ?? "")).name} onChoose={choose} />)}
        </div>
      ) : workers.length > 0 ? null : (
        <EmptyState title="暂未找到匹配服务" text="可以换个关键词或查看全部分类。" action={<Button onClick={showAll}>查看全部服务</Button>} />
      )}
      <MatchingWorkers workers={workers} />
      <Dialog open={sheet} title="全部服务分类" description="选择分类，查看对应服务" onClose={() => setSheet(false)} closeButton="关闭">
        <div className="hall-sheet">
          {["", ...directory.categories].map((name) => (
            <Button key={name || "all"} aria-pressed={category === name} onClick={() => pick(name)}>{name ? label(name).name : "全部"}</Button>
          ))}
        </div>
      </Dialog>
    </section>
  );
}

function CompactHome({ directory, choose }: { directory: Directory; choose: (service: Row) => void }) {
  const { go } = useFrameActions();
  const label = useCategoryLabel();
  const first = directory.services.slice(0, 4);
  const shortcuts: Array<[string, string, string]> = [["实力打手", "workers", "users"], ["玩法菜单", "play-menu", "gamepad"], ["活动福利", "benefits", "giftCard"], ["打手入驻", "application", "usercheck"]];
  return (
    <>
      <Carousel />
      <nav className="hall-shortcuts" aria-label="快捷入口">
        {shortcuts.map(([text, page, icon]) => (
          <button key={page} type="button" onClick={() => go(`user/${page}`)}><Icon name={icon} /> {text}</button>
        ))}
      </nav>
      <DiscoveryTiles />
      <section className="hall-popular" aria-label="热门服务">
        <header>
          <h2>热门服务</h2>
          <Button size="small" variant="ghost" onClick={() => go("user/hall", { view: "services" })}>查看全部</Button>
        </header>
        {first.length === 0 ? (
          <EmptyState title="暂无已上架的服务" text="可以先查看玩法介绍和平台活动。" />
        ) : (
          <div className="hall-service-list">
            {first.map((s) => <ServiceCard key={String(s.id)} compact service={s} label={label(String(s.service ?? "")).name} onChoose={choose} />)}
          </div>
        )}
      </section>
      <RankingSlot />
      <Announcements limit={2} />
      <UtilityButtons />
    </>
  );
}

function RankingSlot() {
  const { params } = useFrameLocation();
  const [tab, setTab] = useState<"popular" | "spending">(() =>
    params.ranking === "spending" || params.rankState !== undefined || params.overlay === "spending-ranking" ? "spending" : "popular",
  );
  return <RankingPanel tab={tab} onTab={setTab} />;
}

/** 服务大厅: banners, discovery, the service directory and the rankings. */
export default function HallView() {
  const compact = useMobileLayout();
  const { params } = useFrameLocation();
  const { go } = useFrameActions();
  const { setMarketSelection } = usePlayerActions();
  const catalog = useCatalog();
  const people = usePeople();
  const [category, setCategory] = useState("");
  const [sort, setSort] = useState<SortId>("default");
  const [query, setQuery] = useState(params.q ?? "");
  const rawTerm = (params.q ?? "").trim();
  const term = searchTerm(params.q);
  const directory = useDirectory(catalog, people, category, sort, term);

  const choose = useCallback((service: Row) => {
    setMarketSelection((current) => ({ ...current, service: { id: String(service.id) } }));
    go("user/service");
  }, [setMarketSelection, go]);
  const showAll = useCallback(() => {
    setCategory("");
    go("user/hall", compact ? { view: "services" } : {});
  }, [go, compact]);

  useEffect(() => {
    const target = params.section === "clubs" ? "hall-directory" : params.section === "rank" ? "hall-ranking" : "";
    if (target) document.getElementById(target)?.scrollIntoView?.({ block: target === "hall-ranking" ? "center" : "start" });
  }, [params.section]);

  const props: DirectoryProps = { directory, term, rawTerm, category, setCategory, sort, setSort, choose, showAll };

  if (compact) {
    const search = (event: FormEvent) => {
      event.preventDefault();
      const q = query.trim();
      go("user/hall", q ? { view: "services", q } : { view: "services" });
    };
    return (
      <div className="hall is-compact">
        <form role="search" className="hall-search" onSubmit={search}>
          <Icon name="search" size={16} />
          <input type="search" aria-label="搜索玩法、套餐或打手" placeholder="搜索玩法、套餐或打手" value={query} onChange={(e) => setQuery(e.target.value)} />
        </form>
        {params.view === "services" || term ? <CompactDirectory {...props} /> : <CompactHome directory={directory} choose={choose} />}
      </div>
    );
  }

  return (
    <div className="hall">
      <div className="hall__main">
        <Carousel />
        <DiscoveryTiles />
        <WideDirectory {...props} />
        <ul className="hall-assurances" aria-label="平台保障">
          {ASSURANCES.map((text) => <li key={text}><Icon name="shield" size={14} /> {text}</li>)}
        </ul>
      </div>
      <aside className="hall__rail" aria-label="榜单与公告">
        <RankingSlot />
        <Announcements limit={5} />
        <UtilityButtons />
      </aside>
    </div>
  );
}
