import { useCallback, useRef, useState, type FormEvent, type ReactNode } from "react";
import { useInvalidFocus } from "../components";
import { loadErrorText } from "../feature-data";
import { markDraft } from "../session";

export type FieldErrors = Record<string, string>;

export interface FormShellProps {
  /** Unsaved input: registered with the session gate so switching and updates wait. */
  dirty: boolean;
  /** Field errors by name; empty when the input may be sent. */
  validate: () => FieldErrors;
  /** Sends the input; resolves when the outcome is known. */
  onSubmit: () => Promise<unknown>;
  className?: string;
  "aria-label"?: string;
  /** `failure`: display text of a submit that threw (writes through `useWrite` never do). */
  children: (form: { errors: FieldErrors; submitting: boolean; failure: string }) => ReactNode;
}

/**
 * The form every view builds on: drafts registered with the session gate, one submit in
 * flight, and focus on the first invalid field after a refused submit.
 */
export function FormShell({ dirty, validate, onSubmit, className, children, ...rest }: FormShellProps) {
  markDraft(dirty);
  const formRef = useRef<HTMLFormElement | null>(null);
  const focusInvalid = useInvalidFocus(formRef);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [submitting, setSubmitting] = useState(false);
  const [failure, setFailure] = useState("");
  const inFlight = useRef(false);

  const submit = useCallback(async (event: FormEvent) => {
    event.preventDefault();
    if (inFlight.current) return;
    const found = validate();
    setErrors(found);
    if (Object.keys(found).length > 0) {
      focusInvalid();
      return;
    }
    inFlight.current = true;
    setSubmitting(true);
    setFailure("");
    try {
      await onSubmit();
    } catch (error) {
      if (formRef.current) setFailure(loadErrorText(error));
    } finally {
      inFlight.current = false;
      if (formRef.current) setSubmitting(false);
    }
  }, [validate, onSubmit, focusInvalid]);

  return (
    <form ref={formRef} className={className} noValidate onSubmit={(event) => void submit(event)} aria-label={rest["aria-label"]}>
      {children({ errors, submitting, failure })}
    </form>
  );
}
