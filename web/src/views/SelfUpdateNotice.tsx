import { useEffect, useState } from "preact/hooks";
import "./SelfUpdateNotice.css";
import type { SelfUpdateStatus } from "../bridge/records";
import type { SelfUpdateController, SelfUpdateState } from "../app/self-update";
import type { UiText } from "../i18n/dictionary";
import { errorText, formatNumber, translate } from "../i18n/language";
import { CrossIcon, DownloadIcon, RefreshIcon } from "../ui/icons";

const MIB = 1_048_576;

const megabytes = (bytes: number): string =>
  formatNumber(Math.max(0, bytes) / MIB, { maximumFractionDigits: 1 });

/** The download line: sizes in MB with at most one decimal, and a percent that stops at 99. */
export function downloadLine(s: Pick<SelfUpdateStatus, "downloaded" | "total">): string {
  const downloaded = s.downloaded ?? 0;
  if (typeof s.total !== "number") return `${megabytes(downloaded)} MB${translate(" · Tamaño por confirmar")}`;
  const percent = s.total > 0 ? Math.min(99, Math.floor((downloaded * 100) / s.total)) : 0;
  return translate("{downloaded} MB de {total} MB · {percent} %", {
    downloaded: megabytes(downloaded),
    total: megabytes(s.total),
    percent: formatNumber(percent),
  });
}

export function useSelfUpdate(controller: SelfUpdateController): SelfUpdateState {
  const [state, setState] = useState(controller.state);
  useEffect(() => {
    setState(controller.state);
    return controller.subscribe(setState);
  }, [controller]);
  return state;
}

const QUIET = new Set(["idle", "current", "checking"]);

export function SelfUpdateNotice({ controller, busy }: { controller: SelfUpdateController; busy: boolean }) {
  const { state, hidden, installing: requested } = useSelfUpdate(controller);
  if (!state || hidden || QUIET.has(state.phase)) return null;
  const ready = state.phase === "ready";
  const installing = requested || state.phase === "installing";
  const downloading = state.phase === "downloading";
  const heading: string = installing
    ? translate("Actualizando el launcher…")
    : ready
      ? translate("Versión {version} lista para instalar", { version: state.version ?? "" })
      : downloading
        ? translate("Descargando actualización del launcher")
        : translate("Actualización del launcher");
  const line: UiText = installing
    ? "Se instalará y volverá a abrir automáticamente."
    : ready
      ? "La descarga y su firma ya están verificadas."
      : "Puedes seguir usando la versión instalada.";
  const total = state.total;
  const percent = typeof total !== "number" ? null : total > 0 ? Math.min(99, Math.floor((state.downloaded * 100) / total)) : 0;

  return (
    <aside class="launcher-self-update" data-phase={state.phase}>
      <header class="self-update-head">
        <RefreshIcon size={18} />
        <h2 class="self-update-title">{heading}</h2>
        {!installing && (
          <button
            type="button"
            class="self-update-close"
            aria-label={translate("Ocultar aviso de actualización")}
            title={translate("Ocultar aviso de actualización")}
            onClick={() => controller.dismiss()}
          >
            <CrossIcon size={16} />
          </button>
        )}
      </header>
      {downloading ? (
        <>
          <progress class="self-update-bar" aria-label={translate("Descarga del launcher")} max={100} value={percent ?? undefined} />
          <p class="self-update-line">{downloadLine(state)}</p>
        </>
      ) : (
        <p class="self-update-line" role="status">
          {translate(line)}
        </p>
      )}
      {state.error && <p class="self-update-error">{errorText(state.error)}</p>}
      {ready && (
        <button type="button" class="primary-button self-update-action" disabled={busy || installing} onClick={() => void controller.install()}>
          <RefreshIcon size={18} />
          <span>{installing ? translate("Reiniciando…") : translate("Actualizar y reiniciar")}</span>
        </button>
      )}
      {state.phase === "error" && (
        <button type="button" class="primary-button self-update-action" onClick={() => void controller.check().catch(() => {})}>
          <DownloadIcon size={18} />
          <span>{translate("Reintentar actualización")}</span>
        </button>
      )}
      {ready && busy && !installing && <p class="self-update-wait">{translate("Espera a que termine la operación en curso.")}</p>}
    </aside>
  );
}
