import { memo, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { EmptyState } from "./basics";
import { Icon } from "./icons";
import { paginate, PAGE_SIZE } from "./labels";
import { useMobileLayout } from "./layout";
import { animateCards, animateRows, useMotion } from "./motion";

export type TableRow = Record<string, unknown> & { id?: string | number; status?: unknown; search?: unknown };

export type TableColumn<Row> =
  | string
  | { key?: string; label: ReactNode; render?: (row: Row) => ReactNode };

function columnLabel<Row>(column: TableColumn<Row>): ReactNode {
  return typeof column === "string" ? column : column.label;
}

function cell<Row extends TableRow>(column: TableColumn<Row>, row: Row): ReactNode {
  if (typeof column !== "string" && column.render) return column.render(row);
  const key = typeof column === "string" ? column : column.key;
  const value = key === undefined ? undefined : row[key];
  if (value === null || value === undefined) return "";
  return typeof value === "object" ? JSON.stringify(value) : String(value);
}

// A row's search text, once per row object: polled data keeps unchanged rows as the same
// objects, so each keystroke over a long list reads the texts instead of serialising them.
const searchTexts = new WeakMap<object, string>();

function searchText(row: TableRow): string {
  let text = searchTexts.get(row);
  if (text !== undefined) return text;
  const source = row.search !== undefined ? row.search : row;
  try {
    text = (JSON.stringify(source) ?? "").toLowerCase();
  } catch {
    text = "";
  }
  searchTexts.set(row, text);
  return text;
}

/** Rows whose JSON text (of `search`, else the whole row) contains the query, ignoring case. */
export function filterRows<Row extends TableRow>(rows: readonly Row[], query: string): Row[] {
  const needle = query.toLowerCase();
  if (!needle) return [...rows];
  return rows.filter((row) => searchText(row).includes(needle));
}

export interface PagerProps {
  page: number;
  pageCount: number;
  onPage: (page: number) => void;
  label?: string;
}

// One button per page can mean hundreds on a long list: it redraws only when the page or the count moves.
export const Pager = memo(function Pager({ page, pageCount, onPage, label = "表格分页" }: PagerProps) {
  return (
    <nav className="ui-pager" aria-label={label}>
      <button type="button" className="ui-pager__step" disabled={page <= 1} onClick={() => onPage(page - 1)}>上一页</button>
      {Array.from({ length: pageCount }, (_, index) => index + 1).map((number) => (
        <button
          key={number}
          type="button"
          className={`ui-pager__page${number === page ? " is-current" : ""}`}
          aria-label={`第 ${number} 页`}
          aria-current={number === page ? "page" : undefined}
          onClick={() => onPage(number)}
        >
          {number}
        </button>
      ))}
      <button type="button" className="ui-pager__step" disabled={page >= pageCount} onClick={() => onPage(page + 1)}>下一页</button>
    </nav>
  );
});

export interface MobileCardListProps<Row extends TableRow> {
  rows: readonly Row[];
  columns: readonly TableColumn<Row>[];
  renderCard?: (row: Row) => ReactNode;
}

export function MobileCardList<Row extends TableRow>({ rows, columns, renderCard }: MobileCardListProps<Row>) {
  const [shown, setShown] = useState(PAGE_SIZE);
  const { animate } = useMotion();
  const listRef = useRef<HTMLUListElement | null>(null);
  const animatedUpTo = useRef(0);

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const cards = [...list.children];
    const fresh = cards.slice(Math.min(animatedUpTo.current, cards.length));
    animatedUpTo.current = cards.length;
    const started = animateCards(animate, fresh);
    return () => started.forEach((animation) => animation.cancel());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown, rows.length]);

  if (rows.length === 0) return null;
  const visible = rows.slice(0, shown);
  const [first, ...others] = columns;
  return (
    <div className="ui-card-list">
      <ul ref={listRef} className="ui-card-list__items">
        {visible.map((row, index) => (
          <li key={row.id !== undefined ? String(row.id) : index} className="ui-card-list__item">
            {renderCard ? renderCard(row) : (
              <article className="ui-card">
                {first !== undefined ? <strong className="ui-card__title">{cell(first, row)}</strong> : null}
                {others.map((column, columnIndex) => {
                  const label = columnLabel(column);
                  return label === "操作" ? (
                    <div key={columnIndex} className="ui-card__actions">{cell(column, row)}</div>
                  ) : (
                    <div key={columnIndex} className="ui-card__pair">
                      <span className="ui-card__label">{label}</span>
                      <span className="ui-card__value">{cell(column, row)}</span>
                    </div>
                  );
                })}
              </article>
            )}
          </li>
        ))}
      </ul>
      {shown < rows.length ? (
        <button type="button" className="ui-card-list__more" onClick={() => setShown((n) => n + PAGE_SIZE)}>
          加载更多 · 还有{rows.length - shown}条
        </button>
      ) : (
        <p className="ui-card-list__end">已显示全部 {rows.length} 条</p>
      )}
    </div>
  );
}

interface BodyRowProps<Row extends TableRow> {
  row: Row;
  columns: readonly TableColumn<Row>[];
}

// A row redraws when its record or the columns change; callers that keep their columns stable
// (and rows that polling keeps as the same objects) skip the rows a filter or a page turn left alone.
const BodyRow = memo(function BodyRow<Row extends TableRow>({ row, columns }: BodyRowProps<Row>) {
  return <tr>{columns.map((column, index) => <td key={index}>{cell(column, row)}</td>)}</tr>;
}) as <Row extends TableRow>(props: BodyRowProps<Row> & { key?: string | number }) => ReactNode;

export interface DataTableProps<Row extends TableRow> {
  columns: readonly TableColumn<Row>[];
  rows: readonly Row[];
  renderCard?: (row: Row) => ReactNode;
  search?: boolean;
  searchPlaceholder?: string;
  filters?: ReactNode;
  toolbar?: ReactNode;
  caption?: string;
}

export function DataTable<Row extends TableRow>({
  columns, rows, renderCard, search = true, searchPlaceholder = "搜索编号、名称或关键词", filters, toolbar, caption,
}: DataTableProps<Row>) {
  const mobile = useMobileLayout();
  const { animate } = useMotion();
  const [query, setQuery] = useState("");
  const [page, setPage] = useState(1);
  const bodyRef = useRef<HTMLTableSectionElement | null>(null);

  const filtered = useMemo(() => filterRows(rows, query), [rows, query]);
  const slice = paginate(filtered.length, page);
  const pageRows = filtered.slice(slice.start, slice.end);
  const signature = JSON.stringify([slice.page, query, pageRows.map((row) => [row.id ?? null, row.status ?? null])]);

  useLayoutEffect(() => {
    if (!bodyRef.current) return;
    const started = animateRows(animate, bodyRef.current.rows);
    return () => started.forEach((animation) => animation.cancel());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signature]);

  // A page beyond the end (rows went away) snaps back to the last page.
  if (page !== slice.page) setPage(slice.page);

  const hasToolbar = search || filters || toolbar;
  const clearSearch = () => {
    setQuery("");
    setPage(1);
  };

  return (
    <div className="ui-table">
      {hasToolbar ? (
        <div className="ui-table__toolbar">
          {search ? (
            <label className="ui-table__search">
              <Icon name="search" size={16} />
              <input
                type="search"
                value={query}
                placeholder={searchPlaceholder}
                aria-label={searchPlaceholder}
                onChange={(event) => {
                  setQuery(event.target.value);
                  setPage(1);
                }}
              />
            </label>
          ) : null}
          {filters}
          <span className="ui-table__spacer" />
          {toolbar}
        </div>
      ) : null}
      {filtered.length === 0 ? (
        query ? (
          <EmptyState
            title="未找到匹配记录"
            text="换个关键词，或清除搜索查看全部记录。"
            action={<button type="button" className="ui-button ui-button--secondary ui-button--small" onClick={clearSearch}>清除搜索</button>}
          />
        ) : (
          <EmptyState title="暂时没有记录" text="相关记录产生后会显示在这里。" />
        )
      ) : mobile ? (
        <MobileCardList key={query} rows={filtered} columns={columns} renderCard={renderCard} />
      ) : (
        <>
          <div className="ui-table__scroll">
            <table className="ui-table__table">
              {caption ? <caption className="ui-visually-hidden">{caption}</caption> : null}
              <thead>
                <tr>
                  {columns.map((column, index) => <th key={index} scope="col">{columnLabel(column)}</th>)}
                </tr>
              </thead>
              <tbody ref={bodyRef}>
                {pageRows.map((row, rowIndex) => (
                  <BodyRow key={row.id !== undefined ? String(row.id) : rowIndex} row={row} columns={columns} />
                ))}
              </tbody>
            </table>
          </div>
          <footer className="ui-table__footer">
            <span>共 {filtered.length} 条记录</span>
            <Pager page={slice.page} pageCount={slice.pageCount} onPage={setPage} />
            <span>7 条 / 页</span>
          </footer>
        </>
      )}
    </div>
  );
}
