import { act } from "@testing-library/react";
import { vi } from "vitest";

/**
 * Under fake timers: lets time run in 1 ms steps, each flushed by React, until `check` passes
 * (work off the timer queue, such as digests and lazy chunks, settles between steps).
 */
export async function until(check: () => void, steps = 400): Promise<void> {
  for (let step = 0; ; step += 1) {
    try {
      check();
      return;
    } catch (error) {
      if (step >= steps) throw error;
      await act(() => vi.advanceTimersByTimeAsync(1));
    }
  }
}
