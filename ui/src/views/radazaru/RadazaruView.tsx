// Radazaru: the GitHub side of the window. Notifications, the activity feed, a
// repository search, trending repositories and the user's own repositories, with
// actions to open items, mark notifications read and clone a repository. The lists
// live in the view and start empty each time it is shown.

import { useEffect, useRef, useState } from "react";
import { dispatcher, failureText } from "../../dispatcher";
import {
  cloneListedRepo,
  fetchRadazaruTab,
  markNotificationRead,
  searchRepos,
  unreadOtherThan,
  type FeedEvent,
  type RepoSearchItem,
} from "../../dispatcher/radazaru";
import type { NotificationEntry } from "../../lib/github";
import { getState, useStore } from "../../store/store";
import type { RadazaruTab } from "../../store/types";
import { localDateTime } from "../../lib/dashboardModel";
import { Avatar } from "./Avatar";
import { DEFAULT_SEARCH_QUERY, QUICK_SEARCH_QUERIES, TRENDING_LANGUAGES } from "./radazaruModel";
import { SubjectIcon } from "./SubjectIcon";
import { VisibleText } from "../../components/VisibleText";

const TABS: Array<[RadazaruTab, string]> = [
  ["notifications", "Notifications"],
  ["feed", "Feed"],
  ["explore", "Explore"],
  ["trending", "Trending"],
  ["my-repos", "My repos"],
];

const toolButton = "rounded border border-border px-2 py-0.5 text-xs hover:bg-surface-elevated disabled:cursor-not-allowed disabled:opacity-40";

function reportToBanner(fallback: string) {
  return (e: unknown) => getState().setError(failureText(e, fallback));
}

export function RadazaruView() {
  const username = useStore((s) => s.username);
  if (!username) {
    return (
      <section aria-label="Radazaru" className="flex min-h-0 flex-1 flex-col items-center justify-center gap-1 p-6 text-center">
        <h1 className="text-lg font-semibold">Radazaru</h1>
        <p className="text-sm text-muted">Sign in to GitHub to see notifications, your feed, explore, and trending repos.</p>
      </section>
    );
  }
  return <SignedInRadazaru username={username} />;
}

function SignedInRadazaru({ username }: { username: string }) {
  const tab = useStore((s) => s.radazaruTab);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notifications, setNotifications] = useState<NotificationEntry[]>([]);
  const [events, setEvents] = useState<FeedEvent[]>([]);
  const [repos, setRepos] = useState<RepoSearchItem[]>([]);
  const [query, setQuery] = useState(DEFAULT_SEARCH_QUERY);
  const [language, setLanguage] = useState<string>("all");

  // What the asynchronous answers are checked against: an answer is applied only when
  // it belongs to the newest request of its kind and to the tab still shown.
  const live = useRef({ load: 0, list: 0, tab, query, language, notifications, mounted: true });
  live.current.tab = tab;
  live.current.query = query;
  live.current.language = language;
  live.current.notifications = notifications;

  useEffect(() => {
    const state = live.current;
    state.mounted = true;
    return () => {
      state.mounted = false;
    };
  }, []);

  const loadTab = async (which: RadazaruTab) => {
    const state = live.current;
    if (!getState().username) {
      setError("Sign in to GitHub to use Radazaru.");
      return;
    }
    const load = ++state.load;
    const list = which === "notifications" || which === "feed" ? state.list : ++state.list;
    const current = () => state.mounted && state.load === load && state.tab === which;
    setLoading(true);
    setError(null);
    try {
      const answer = await fetchRadazaruTab(which, { query: state.query, language: state.language });
      if (!current()) return;
      if (answer.kind === "notifications") {
        setNotifications(answer.notifications);
        getState().setUnreadNotifications(answer.unreadCount);
      } else if (answer.kind === "feed") {
        setEvents(answer.events);
      } else if (state.list === list) {
        setRepos(answer.repos);
      }
    } catch (e) {
      if (!current()) return;
      setError(failureText(e, "Failed to load Radazaru"));
      // The repository list shown belongs to the tab shown before: it goes.
      if (which !== "notifications" && which !== "feed" && state.list === list) setRepos([]);
    } finally {
      if (state.mounted && state.load === load) setLoading(false);
    }
  };

  // Load the tab shown a moment after it is chosen, so quick switching loads only the
  // last. Typing a query starts nothing; a new trending language does.
  const trendingLanguage = tab === "trending" ? language : null;
  useEffect(() => {
    const timer = setTimeout(() => void loadTab(tab), 0);
    return () => clearTimeout(timer);
  }, [tab, username, trendingLanguage]);

  const runQuickQuery = async (q: string) => {
    const state = live.current;
    setQuery(q);
    const list = ++state.list;
    const which = state.tab;
    try {
      const found = await searchRepos(q);
      if (state.mounted && state.list === list && state.tab === which) setRepos(found);
    } catch {
      // A quick query that fails leaves the list as it was.
    }
  };

  const markRead = async (n: NotificationEntry) => {
    const state = live.current;
    try {
      await markNotificationRead(n.id);
      if (!state.mounted) return;
      getState().setUnreadNotifications(unreadOtherThan(state.notifications, n.id));
      setNotifications((list) => list.map((x) => (x.id === n.id ? { ...x, unread: false } : x)));
    } catch (e) {
      if (state.mounted) setError(failureText(e, "Mark read failed"));
    }
  };

  const openNotification = async (n: NotificationEntry) => {
    try {
      await dispatcher.openNotification(n);
    } catch (e) {
      getState().setError(failureText(e, "Failed to open notification"));
      return;
    }
    if (n.unread && live.current.mounted) {
      setNotifications((list) => list.map((x) => (x.id === n.id ? { ...x, unread: false } : x)));
    }
  };

  const listTab = tab === "explore" || tab === "trending" || tab === "my-repos";

  return (
    <section aria-label="Radazaru" className="flex min-h-0 flex-1 flex-col overflow-y-auto px-4 py-3">
      <div className="flex flex-wrap items-end justify-between gap-2">
        <div>
          <h1 className="text-lg font-semibold">Radazaru</h1>
          <p className="text-sm text-muted">Notifications, activity feed, explore, trending, and your repos</p>
        </div>
        <div className="flex gap-1" role="tablist" aria-label="Radazaru tabs">
          {TABS.map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={`rounded px-2 py-0.5 text-sm ${tab === id ? "bg-primary/20 text-primary" : "text-muted hover:text-foreground"}`}
              onClick={() => getState().setRadazaruTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
      </div>

      {error && (
        <div role="alert" data-testid="radazaru-error" className="mt-3 rounded border border-danger/40 bg-danger/10 px-3 py-2 text-sm text-danger">
          {error}
        </div>
      )}

      <div className="mt-3 flex flex-col gap-2">
        {tab === "notifications" && (
          <div className="flex flex-wrap items-center gap-2">
            <span className="text-sm font-medium">GitHub notifications</span>
            <span className="flex-1" />
            <button
              type="button"
              className={toolButton}
              onClick={() => void dispatcher.markAllNotificationsRead().catch(reportToBanner("Mark all read failed"))}
            >
              Mark all as read
            </button>
            <button type="button" className={toolButton} disabled={loading} onClick={() => void loadTab("notifications")}>
              Refresh
            </button>
          </div>
        )}

        {listTab && !loading && (
          <ListToolbar
            tab={tab}
            query={query}
            language={language}
            loading={loading}
            onQuery={setQuery}
            onSearch={() => void loadTab("explore")}
            onQuick={(q) => void runQuickQuery(q)}
            onLanguage={setLanguage}
            onRefresh={() => void loadTab(tab)}
          />
        )}

        {loading ? (
          <p className="py-6 text-center text-sm text-muted">Loading…</p>
        ) : tab === "notifications" ? (
          <NotificationList items={notifications} onOpen={(n) => void openNotification(n)} onMarkRead={(n) => void markRead(n)} />
        ) : tab === "feed" ? (
          <FeedList events={events} />
        ) : error && repos.length === 0 ? null : (
          <RepoList repos={repos} />
        )}
      </div>
    </section>
  );
}

function ListToolbar(props: {
  tab: RadazaruTab;
  query: string;
  language: string;
  loading: boolean;
  onQuery: (q: string) => void;
  onSearch: () => void;
  onQuick: (q: string) => void;
  onLanguage: (l: string) => void;
  onRefresh: () => void;
}) {
  if (props.tab === "explore") {
    return (
      <div className="flex flex-wrap items-center gap-2">
        <input
          type="search"
          aria-label="Search repositories"
          placeholder="Search repositories"
          className="min-w-48 flex-1 rounded border border-border bg-surface-elevated px-2 py-1 text-sm"
          value={props.query}
          onChange={(e) => props.onQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") props.onSearch();
          }}
        />
        <button type="button" className={toolButton} onClick={props.onSearch}>
          Search
        </button>
        {QUICK_SEARCH_QUERIES.map((q) => (
          <button key={q} type="button" className={`${toolButton} font-mono`} onClick={() => props.onQuick(q)}>
            {q}
          </button>
        ))}
      </div>
    );
  }
  if (props.tab === "trending") {
    return (
      <div className="flex flex-wrap items-center gap-2">
        <label className="flex items-center gap-2 text-sm">
          Language
          <select
            className="rounded border border-border bg-surface-elevated px-2 py-0.5 text-sm"
            value={props.language}
            onChange={(e) => props.onLanguage(e.target.value)}
          >
            {TRENDING_LANGUAGES.map((l) => (
              <option key={l} value={l}>
                {l}
              </option>
            ))}
          </select>
        </label>
        <span className="flex-1" />
        <button type="button" className={toolButton} onClick={props.onRefresh}>
          Refresh
        </button>
      </div>
    );
  }
  return (
    <div className="flex flex-wrap items-center gap-2">
      <span className="text-sm font-medium">Your repositories</span>
      <span className="flex-1" />
      <button type="button" className={toolButton} disabled={props.loading} onClick={props.onRefresh}>
        Refresh
      </button>
    </div>
  );
}

function NotificationList({
  items,
  onOpen,
  onMarkRead,
}: {
  items: NotificationEntry[];
  onOpen: (n: NotificationEntry) => void;
  onMarkRead: (n: NotificationEntry) => void;
}) {
  if (items.length === 0) return <p className="py-6 text-center text-sm text-muted">No notifications</p>;
  return (
    <ul aria-label="Notifications" className="flex flex-col divide-y divide-border rounded border border-border">
      {items.map((n) => (
        <li key={n.id} className="flex items-start gap-2 px-3 py-2" data-notification={n.id}>
          <button type="button" className="flex min-w-0 flex-1 items-start gap-2 text-left" onClick={() => onOpen(n)}>
            <Avatar url={n.avatarUrl} label={n.repo} />
            <span className="mt-0.5">
              <SubjectIcon type={n.subjectType} />
            </span>
            <span className="min-w-0 flex-1">
              <span className="block truncate text-sm font-medium">
                <VisibleText text={(n.unread ? "● " : "") + n.title} />
              </span>
              <span className="block truncate text-xs text-muted">{`${n.repo} · ${n.reason} · ${localDateTime(n.updatedAt)}`}</span>
            </span>
          </button>
          {n.unread && (
            <button type="button" className="shrink-0 text-xs text-primary hover:underline" onClick={() => onMarkRead(n)}>
              Mark read
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}

function FeedList({ events }: { events: FeedEvent[] }) {
  if (events.length === 0) return <p className="py-6 text-center text-sm text-muted">No recent activity</p>;
  return (
    <ul aria-label="Activity feed" className="flex flex-col divide-y divide-border rounded border border-border">
      {events.map((e) => (
        <li key={e.id}>
          <button
            type="button"
            className="flex w-full items-start gap-2 px-3 py-2 text-left hover:bg-surface-elevated"
            onClick={() => void dispatcher.openExternal(e.url).catch(reportToBanner("Failed to open link"))}
          >
            <Avatar url={e.avatarUrl} label={e.actor} />
            <span className="min-w-0 flex-1">
              <span className="block text-sm">
                <span className="font-medium">@{e.actor}</span> {e.summary} <span className="text-muted">{e.repo}</span>
              </span>
              <span className="block text-xs text-muted">{`${e.type} · ${localDateTime(e.createdAt)}`}</span>
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}

function RepoList({ repos }: { repos: RepoSearchItem[] }) {
  if (repos.length === 0) return <p className="py-6 text-center text-sm text-muted">No repositories found</p>;
  const open = (url: string) => void dispatcher.openExternal(url).catch(reportToBanner("Failed to open link"));
  return (
    <ul aria-label="Repositories" className="flex flex-col divide-y divide-border rounded border border-border">
      {repos.map((r) => (
        <li key={r.fullName} className="flex items-start gap-3 px-3 py-2" data-repo={r.fullName}>
          <Avatar url={r.avatarUrl} label={r.fullName} />
          <div className="min-w-0 flex-1">
            <div className="flex items-baseline gap-2">
              <button type="button" className="truncate text-sm font-medium text-primary hover:underline" onClick={() => open(r.url)}>
                {r.fullName}
              </button>
              {r.private && <span className="text-xs text-muted">private</span>}
            </div>
            <p className="line-clamp-2 text-xs text-muted">{r.description || "No description"}</p>
            <p className="text-xs text-muted">{`★ ${r.stars} · forks ${r.forks}${r.language ? ` · ${r.language}` : ""}`}</p>
          </div>
          <div className="flex shrink-0 gap-1">
            <button type="button" className={toolButton} onClick={() => open(r.url)}>
              Open
            </button>
            <button type="button" className={toolButton} onClick={() => void cloneListedRepo(r).catch(reportToBanner("Clone failed"))}>
              Clone
            </button>
          </div>
        </li>
      ))}
    </ul>
  );
}
