import { useMemo, useState } from "react";
import { Button, Dialog, EmptyState, Icon, Notice, PageHeading } from "../../../foundation/components";
import { useSiteContent, useSiteSection, ContentImage } from "../../../foundation/content";
import { useFeatureData } from "../../../foundation/feature-data";
import { rowsOf, useFrameAccount, useFrameActions, useFrameLocation, type Row } from "../../../foundation/frame";
import { currentGroup, groupPlaybook, type Play, type PlayGroup } from "./rules";
import { ViewerImage } from "./ViewerImage";
import "../market/market.css";
import "./play-menu.css";

export const PLAYBOOK_INTERVAL_MS = 20_000;

function Viewer({ group, play, requested, onClose }: { group: PlayGroup | undefined; play: Play | undefined; requested: boolean; onClose: () => void }) {
  const images = play ? (play.images.length ? play.images : play.image ? [play.image] : []) : [];
  return (
    <Dialog open={requested} title={play ? `${group?.name ?? ""} · ${play.name}` : "玩法图片"} onClose={onClose} closeButton="关闭玩法图片">
      <p className="visually-hidden">在当前菜单查看玩法图片，向下滚动可查看完整长图，按 Escape 或关闭按钮返回菜单。</p>
      {!play ? (
        <EmptyState title="这篇介绍已下架或不存在" text="关闭后查看当前已发布的玩法。" action={<Button onClick={onClose}>返回菜单</Button>} />
      ) : images.length === 0 ? (
        <EmptyState title="暂无玩法图片" text="平台上传玩法说明图片后会显示在这里。" />
      ) : (
        <div className="play-viewer" role="region" aria-label="玩法图片，可上下滚动" tabIndex={0}>
          {images.map((image, i) => <ViewerImage key={`${image}-${i}`} image={image} alt={`${play.name} · 玩法图片 ${i + 1}`} />)}
        </div>
      )}
    </Dialog>
  );
}

/** 玩法菜单: the published introductions, grouped by category, each with its pictures. */
export default function PlayMenuView() {
  const account = useFrameAccount();
  const { params } = useFrameLocation();
  const { go } = useFrameActions();
  const header = useSiteSection("play-menu");
  const { sections } = useSiteContent();
  const feed = useFeatureData<Row[]>({
    role: "user", accountId: String(account.id), path: "/api/playbook", initial: [], feature: "catalog", read: rowsOf, intervalMs: PLAYBOOK_INTERVAL_MS,
  });
  const groups = useMemo(() => groupPlaybook(feed.data, (key) => sections[key] ?? {}), [feed.data, sections]);
  const group = currentGroup(groups, params.category, params.play);
  const [opened, setOpened] = useState<string | null>(null);
  const playId = opened ?? params.play ?? null;
  const play = playId ? groups.flatMap((g) => g.plays).find((p) => p.id === playId) : undefined;
  const playGroup = play ? groups.find((g) => g.plays.includes(play)) : group;

  const closeViewer = () => {
    setOpened(null);
    if (params.play) go("user/play-menu", group ? { category: group.id } : {});
  };

  let body;
  if (!feed.ready && !feed.error) body = <p className="market-muted">正在读取玩法介绍…</p>;
  else if (!feed.ready && feed.error) body = <EmptyState title="暂时无法读取图文目录" text="请重新读取后继续查看。" action={<Button onClick={feed.refresh}>重新读取</Button>} />;
  else if (groups.length === 0) body = <EmptyState title="暂无已发布介绍" text="平台发布图文内容后会显示在这里。" />;
  else
    body = (
      <>
        <div className="play-tabs" role="group" aria-label="玩法分类">
          {groups.map((g) => (
            <button key={g.id} type="button" aria-pressed={g === group} onClick={() => go("user/play-menu", { category: g.id })}>
              <Icon name={g.icon} size={16} /> {g.name} <small>{g.plays.length}篇介绍</small>
            </button>
          ))}
        </div>
        {group && (
          <section className="play-group" aria-label={group.name}>
            <h2>{group.name}</h2>
            {group.intro && <p className="market-muted">{group.intro}</p>}
            <div className="play-cards">
              {group.plays.map((p) => (
                <button key={p.id} type="button" className="play-card" onClick={() => setOpened(p.id)}>
                  {group.name !== p.name && <small>{group.name}</small>}
                  <strong>{p.name}</strong>
                  {p.description && p.description !== p.name && <span className="market-muted">{p.description}</span>}
                  <span className="play-card__action">查看玩法图片 <Icon name="photo" size={14} /></span>
                </button>
              ))}
            </div>
          </section>
        )}
      </>
    );

  return (
    <div className="play-menu">
      <PageHeading eyebrow={header.eyebrow} title={header.title || "玩法菜单"} subtitle={header.subtitle} />
      {header.image ? <ContentImage className="play-menu__hero" value={header.image} alt={header.imageAlt ?? ""} /> : null}
      {feed.ready && feed.error ? (
        <Notice tone="warning" icon="alert">{feed.error} <Button size="small" onClick={feed.refresh}>重新读取</Button></Notice>
      ) : null}
      {body}
      {feed.ready && <Viewer group={playGroup} play={play} requested={playId !== null} onClose={closeViewer} />}
    </div>
  );
}
