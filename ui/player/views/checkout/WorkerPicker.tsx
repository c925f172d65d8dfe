import { useEffect, useRef, useState } from "react";
import { Button, Dialog, TextInput, tierLabel, tierOrder } from "../../../foundation/components";
import type { Row } from "../../../foundation/frame";
import { PLATFORM_PICK, workerOption } from "./quote";

const ALL = "全部等级";

/** Workers who may take an order of `category` now, filtered by level and name. */
export function pickableWorkers(people: readonly Row[], category: string, level: string, search: string): string[] {
  const text = search.trim().toLowerCase();
  return people
    .filter((w) => w.canAcceptOrders === true && (w.status === "可接单" || w.status === "服务中"))
    .filter((w) => Array.isArray(w.certifiedServices) && (w.certifiedServices as unknown[]).includes(category))
    .filter((w) => level === ALL || tierLabel(w.level) === level)
    .filter((w) => String(w.name ?? "").toLowerCase().includes(text))
    .map((w) => workerOption(w, tierLabel(w.level)));
}

/** The dialog "指定打手" of the composer. */
export function WorkerPicker({ open, people, category, onClose, onChoose }: {
  open: boolean;
  people: readonly Row[];
  category: string;
  onClose: () => void;
  onChoose: (text: string) => void;
}) {
  const [search, setSearch] = useState("");
  const [level, setLevel] = useState(ALL);
  const searchRef = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (!open) return;
    setSearch("");
    setLevel(ALL);
    // On a coarse pointer the keyboard would cover the list, so the focus stays on the title.
    if (!window.matchMedia?.("(pointer: coarse)").matches) setTimeout(() => searchRef.current?.focus(), 0);
  }, [open]);
  const platform = level === ALL && PLATFORM_PICK.toLowerCase().includes(search.trim().toLowerCase());
  const options = [...(platform ? [PLATFORM_PICK] : []), ...pickableWorkers(people, category, level, search)];
  const levels = [ALL, ...tierOrder.map((tier) => tierLabel(tier))];
  return (
    <Dialog open={open} title="指定打手" onClose={onClose} closeButton="关闭选择">
      <TextInput ref={searchRef} value={search} maxLength={40} placeholder="输入打手名字搜索" aria-label="输入打手名字搜索" onChange={(event) => setSearch(event.target.value)} />
      <div className="checkout__levels" role="group" aria-label="打手等级">
        {levels.map((name) => (
          <Button key={name} size="small" variant={level === name ? "primary" : undefined} aria-pressed={level === name} onClick={() => setLevel(name)}>{name}</Button>
        ))}
      </div>
      {options.length === 0 ? <p>没有匹配的打手</p> : (
        <ul className="checkout__picker">
          {options.map((option) => (
            <li key={option}><Button onClick={() => onChoose(option)}>{option}</Button></li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}
