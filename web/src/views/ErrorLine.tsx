import type { ErrorRecord } from "../errors";
import { errorText, translate } from "../i18n/language";
import type { Problem } from "./form-checks";

/**
 * The error line of a form: the form's own problem when it has one (it is
 * newer than any answer), else the error handed down.
 */
export function ErrorLine({ error, problem = null }: { error: ErrorRecord | null; problem?: Problem<string> | null }) {
  if (!error && !problem) return null;
  return (
    <p class="alert" role="alert">
      {problem ? translate(problem.text, problem.values) : errorText(error!)}
    </p>
  );
}
