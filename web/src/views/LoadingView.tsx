import { translate } from "../i18n/language";
import "./LoadingAndOffline.css";

export function LoadingView() {
  return (
    <div class="loading-view" role="status">
      <span class="spinner" aria-hidden="true" />
      <span>{translate("Preparando tu sesión…")}</span>
    </div>
  );
}
