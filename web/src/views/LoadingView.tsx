import { translate } from "../i18n/language";

export function LoadingView() {
  return (
    <div class="loading-view" role="status">
      <span class="spinner" aria-hidden="true" />
      <span>{translate("Preparando tu sesión…")}</span>
    </div>
  );
}
