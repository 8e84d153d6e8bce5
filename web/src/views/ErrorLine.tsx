import type { ErrorRecord } from "../errors";
import { errorText } from "../i18n/language";

export function ErrorLine({ error }: { error: ErrorRecord | null }) {
  if (!error) return null;
  return (
    <p class="alert" role="alert">
      {errorText(error)}
    </p>
  );
}
