import { useCallback, useEffect, useRef, useState } from "react";
import { raiseUiEvent, UI_EVENTS } from "../api";
import { loadErrorText, raiseFeatureChange } from "../feature-data";
import { useFrameActions } from "./context";

export interface WriteSpec<A, R> {
  /** The write-once key: the operation and its full payload (equal keys share one requestId). */
  key: (input: A) => string;
  /** Sends the write with its `requestId` (apiRequest gives writes their deadline). */
  send: (input: A, requestId: string) => Promise<unknown>;
  /**
   * Checks the answer inside the task and gives the value the view uses; throw
   * `UnconfirmedAnswer` for one that fails, so the outcome stays unknown and the id is kept.
   */
  check: (answer: unknown, input: A) => R;
  /** What to reload after success: the workspace data, or one feature's data. */
  reload?: "workspace" | { feature: string };
}

export interface Write<A, R> {
  /** The checked result; null when the same write is still in flight or failed. */
  run: (input: A) => Promise<R | null>;
  pending: boolean;
  /** Display-ready text of the last failure, empty after a success or a new run. */
  error: string;
}

/**
 * A view's write: the frame's write-once runner, the deadline, the answer checked inside the
 * task, a fresh reload or feature change after success, and the failure as display text.
 */
export function useWrite<A, R>(spec: WriteSpec<A, R>): Write<A, R> {
  const { runner } = useFrameActions();
  const [pending, setPending] = useState(0);
  const [error, setError] = useState("");
  const specRef = useRef(spec);
  specRef.current = spec;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = useCallback(async (input: A): Promise<R | null> => {
    const { key, send, check, reload } = specRef.current;
    setError("");
    setPending((n) => n + 1);
    try {
      const result = await runner.run(key(input), async (requestId) => check(await send(input, requestId), input));
      if (result === null) return null;
      if (reload === "workspace") raiseUiEvent(UI_EVENTS.refresh);
      else if (reload) raiseFeatureChange(reload.feature);
      return result;
    } catch (failure) {
      if (mounted.current) setError(loadErrorText(failure));
      return null;
    } finally {
      if (mounted.current) setPending((n) => n - 1);
    }
  }, [runner]);

  return { run, pending: pending > 0, error };
}
