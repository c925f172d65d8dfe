import { vi } from "vitest";

export interface Call {
  method: string;
  path: string;
  body: unknown;
  authorization: string | null;
}

type Reply = { status: number; body?: unknown } | "hang" | "drop";
type Responder = Reply | Promise<Reply> | ((call: Call) => Reply | Promise<Reply>);

/** A stand-in for the service behind `fetch`: queued or fixed replies per method and path. */
export function fakeService() {
  const queued = new Map<string, Responder[]>();
  const fixed = new Map<string, Responder>();
  const calls: Call[] = [];

  vi.stubGlobal("fetch", (input: string, init: RequestInit = {}) => {
    const url = new URL(input);
    const method = (init.method ?? "GET").toUpperCase();
    const headers = new Headers(init.headers);
    const call: Call = {
      method,
      path: url.pathname,
      body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
      authorization: headers.get("Authorization"),
    };
    calls.push(call);
    const key = `${method} ${url.pathname}`;
    const responder = queued.get(key)?.shift() ?? fixed.get(key) ?? { status: 404, body: { detail: "not found" } };
    const reply = typeof responder === "function" ? responder(call) : responder;
    return new Promise<Response>((resolve, reject) => {
      const abort = () => reject(Object.assign(new Error("aborted"), { name: "AbortError" }));
      if (init.signal?.aborted) return abort();
      init.signal?.addEventListener("abort", abort);
      void Promise.resolve(reply).then((settled) => {
        if (settled === "hang") return;
        if (settled === "drop") return reject(new TypeError("Failed to fetch"));
        const empty = settled.body === undefined || [204, 205, 304].includes(settled.status);
        resolve(new Response(empty ? null : JSON.stringify(settled.body), { status: settled.status, headers: { "Content-Type": "application/json" } }));
      });
    });
  });

  return {
    calls,
    /** Replies once, in order, before any fixed reply. */
    once(method: string, path: string, responder: Responder) {
      const key = `${method} ${path}`;
      queued.set(key, [...(queued.get(key) ?? []), responder]);
    },
    always(method: string, path: string, responder: Responder) {
      fixed.set(`${method} ${path}`, responder);
    },
    count(method: string, path: string) {
      return calls.filter((c) => c.method === method && c.path === path).length;
    },
  };
}

/** A reply that arrives when the test says so. */
export function deferred() {
  let answer!: (reply: Reply) => void;
  const promise = new Promise<Reply>((resolve) => {
    answer = resolve;
  });
  return { promise, answer };
}

export const identities = (currentRole: string, roles: string[] = ["user", "worker"], user: Record<string, unknown> = { id: "u1", name: "小岳", role: "user" }) => ({
  status: 200,
  body: { roles, currentRole, user },
});
