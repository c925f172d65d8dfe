import type { MouseEvent, ReactNode } from "react";
import { Avatar, Button } from "./basics";
import { Icon } from "./icons";
import { countText } from "./labels";

export interface HubCard {
  icon: string;
  title: string;
  /** View path, "workspace/view". */
  path: string;
  query?: string;
}

export interface HubGroup {
  title: string;
  tone?: "violet" | "amber" | "blue" | "green";
  cards: readonly HubCard[];
}

export interface AccountHubProps {
  workspace: "user" | "worker";
  name: string;
  subtitle?: ReactNode;
  avatar?: string | null;
  brandLogo?: string;
  chips?: readonly string[];
  summary?: ReactNode;
  /** The workspace switch control of the session gate. */
  switchControl?: ReactNode;
  primaryAction?: { label: string; onClick: () => void };
  groups: readonly HubGroup[];
  unseenNotices?: number;
  /** The update entry of the update guard. */
  updateEntry?: ReactNode;
  onLogout: () => void;
  /** The shell's go and the route builder, so that cards are real links. */
  go: (path: string, query?: string) => void;
  routeHref: (path: string, query?: string) => string;
}

function plainClick(event: MouseEvent): boolean {
  return event.button === 0 && !event.metaKey && !event.ctrlKey && !event.shiftKey && !event.altKey;
}

export function AccountHub(props: AccountHubProps) {
  const { workspace, name, subtitle, avatar, brandLogo, chips = [], summary, switchControl, primaryAction, groups, unseenNotices = 0, updateEntry, onLogout, go, routeHref } = props;
  return (
    <section className="ui-hub" aria-label="我的功能中心">
      <header className="ui-hub__head">
        <h1>我的</h1>
        <span className="ui-hub__workspace">{workspace === "worker" ? "打手端" : "用户端"}</span>
      </header>
      <button
        type="button"
        className="ui-hub__identity"
        aria-label="查看与编辑我的资料"
        onClick={() => go(`${workspace}/profile`, "section=details")}
      >
        <Avatar src={avatar} name={name} size={52} brandLogo={brandLogo} />
        <span className="ui-hub__who">
          <strong>{name}</strong>
          {subtitle ? <span>{subtitle}</span> : null}
          {chips.length ? (
            <span className="ui-hub__chips">
              {chips.map((chip) => <span key={chip} className="ui-hub__chip">{chip}</span>)}
            </span>
          ) : null}
        </span>
        <Icon name="right" />
      </button>
      {summary ? <div className="ui-hub__summary">{summary}</div> : null}
      {switchControl}
      {primaryAction ? (
        <button type="button" className="ui-hub__primary" onClick={primaryAction.onClick}>
          <Icon name="bolt" />
          <span>{primaryAction.label}</span>
          <Icon name="arrow" />
        </button>
      ) : null}
      {groups.map((group) => (
        <section key={group.title} className={`ui-hub__group ui-hub__group--${group.tone ?? "violet"}`}>
          <h2>{group.title}</h2>
          <div className="ui-hub__cards">
            {group.cards.map((card) => {
              const count = card.path.endsWith("/notifications") ? unseenNotices : 0;
              return (
                <a
                  key={`${card.path}?${card.query ?? ""}:${card.title}`}
                  className="ui-hub__card"
                  href={routeHref(card.path, card.query)}
                  aria-label={count > 0 ? `${card.title}，${countText(count)}条未读` : undefined}
                  onClick={(event) => {
                    if (!plainClick(event)) return;
                    event.preventDefault();
                    go(card.path, card.query);
                  }}
                >
                  <Icon name={card.icon} />
                  <span>{card.title}</span>
                  {count > 0 ? <span className="ui-hub__count" aria-hidden="true">{countText(count)}</span> : null}
                </a>
              );
            })}
          </div>
        </section>
      ))}
      <footer className="ui-hub__footer">
        {updateEntry}
        <Button variant="ghost" icon="logout" onClick={onLogout}>退出当前账号</Button>
      </footer>
    </section>
  );
}

/** The back button of the profile details screen. */
export function BackToHub({ go, workspace }: { go: (path: string, query?: string) => void; workspace: "user" | "worker" }) {
  return (
    <Button
      variant="ghost"
      icon="left"
      onClick={() => {
        go(`${workspace}/profile`);
        window.scrollTo?.({ top: 0 });
      }}
    >
      返回我的
    </Button>
  );
}
