import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { usePageHidden } from "../app/visibility";
import type { UpdateStatus } from "../bridge/records";
import type { ClientController } from "../client/controller";
import { PressGuard } from "../client/press";
import {
  downloadRow,
  mainButtonState,
  measureStep,
  statusLine,
  textureHint,
  texturesDisabled,
  isBusy,
  verificationRow,
  type ButtonKind,
  type ClientState,
  type ProgressRow,
  type SpeedMeasure,
  type Tone,
} from "../client/rules";
import { translate, type Values } from "../i18n/language";
import type { UiText } from "../i18n/dictionary";
import {
  AlertIcon,
  CheckCircleIcon,
  DownloadIcon,
  ImageIcon,
  LoaderIcon,
  PauseIcon,
  PlayIcon,
  RefreshIcon,
  RetryIcon,
  ShieldCheckIcon,
  WrenchIcon,
} from "../ui/icons";
import "./ClientCard.css";

const MEASURE_MS = 1_000;

/**
 * The page's own download speed: a smoothed rate sampled every second while
 * downloading. Until the first sample the status's figure stands in.
 */
function useMeasuredSpeed(progress: UpdateStatus | null): number {
  const downloading = progress?.phase === "downloading" && progress.downloadState === "active";
  const latest = useRef(0);
  latest.current = progress?.downloaded ?? 0;
  const [smoothed, setSmoothed] = useState<number | null>(null);
  // Sampled only while the page is seen; shown again, the measure starts afresh.
  const hidden = usePageHidden();
  useEffect(() => {
    setSmoothed(null);
    if (!downloading || hidden) return;
    let measure: SpeedMeasure = { bytes: latest.current, at: performance.now(), smoothed: null };
    const id = setInterval(() => {
      measure = measureStep(measure, latest.current, performance.now());
      if (measure.smoothed !== null) setSmoothed(Math.round(measure.smoothed));
    }, MEASURE_MS);
    return () => clearInterval(id);
  }, [downloading, hidden]);
  return smoothed ?? progress?.bytesPerSecond ?? 0;
}

function Bar({ row, label }: { row: ProgressRow; label: string }) {
  const determinate = row.bar !== null;
  return (
    <div
      class={determinate ? "bar" : "bar indeterminate"}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={determinate ? row.bar! : undefined}
    >
      <span class="bar-fill" style={determinate ? { transform: `scaleX(${row.bar! / 100})` } : undefined} />
    </div>
  );
}

function Row({ row, heading, icon }: { row: ProgressRow; heading: UiText; icon: ComponentChildren }) {
  const title = translate(heading);
  return (
    <div class={`progress-row state-${row.state}`} data-state={row.state}>
      <span class="progress-icon">{icon}</span>
      <div class="progress-body">
        <div class="progress-head">
          <span class="progress-heading">{title}</span>
          <span class="progress-detail">{row.detail}</span>
        </div>
        <Bar row={row} label={title} />
      </div>
      <span class="progress-side">{row.side}</span>
    </div>
  );
}

export function ProgressPanel({ progress }: { progress: UpdateStatus | null }) {
  const speed = useMeasuredSpeed(progress);
  const phase = progress?.phase;
  const classes = ["progress-panel", phase === "ready" && "ready", phase === "paused" && "paused"].filter(Boolean).join(" ");
  return (
    <section class={classes} aria-label={translate("Actualización del cliente")}>
      <Row row={downloadRow(progress, speed)} heading="Descarga del cliente" icon={<DownloadIcon size={18} />} />
      <Row row={verificationRow(progress)} heading="Verificación de archivos" icon={<ShieldCheckIcon size={18} />} />
    </section>
  );
}

const BUTTON_ICONS: Record<ButtonKind, () => ComponentChildren> = {
  play: () => <PlayIcon size={22} />,
  resume: () => <PlayIcon size={22} />,
  pause: () => <PauseIcon size={22} />,
  download: () => <DownloadIcon size={22} />,
  update: () => <RefreshIcon size={22} />,
  verify: () => <ShieldCheckIcon size={22} />,
  retry: () => <RetryIcon size={22} />,
  initializing: () => <LoaderIcon size={22} />,
  preparing: () => <LoaderIcon size={22} />,
  installing: () => <LoaderIcon size={22} />,
  launching: () => <LoaderIcon size={22} />,
};

function StatusIcon({ tone }: { tone: Tone }) {
  if (tone === "error" || tone === "warning") return <AlertIcon size={18} />;
  if (tone === "success") return <CheckCircleIcon size={18} />;
  return <LoaderIcon size={18} />;
}

/**
 * The press guard of the main button, told what the button shows on every
 * draw; `settling` is true while a new offer still ignores presses, and the
 * view draws again when that time is over.
 */
function usePressGuard(kind: ButtonKind): { guard: PressGuard; settling: boolean } {
  const ref = useRef<PressGuard | null>(null);
  ref.current ??= new PressGuard(() => performance.now());
  const guard = ref.current;
  guard.shown(kind);
  const settling = !guard.settled();
  const [draws, redraw] = useState(0);
  useEffect(() => {
    if (!settling) return;
    const id = setTimeout(() => redraw((n) => n + 1), guard.remaining() + 1);
    return () => clearTimeout(id);
  }, [kind, settling, draws]);
  return { guard, settling };
}

const PRESS_KEYS = new Set(["Enter", " "]);

export function ActionBar({ client, state, maintenance }: { client: ClientController; state: ClientState; maintenance: boolean }) {
  const button = mainButtonState(state, maintenance);
  const { guard, settling } = usePressGuard(button.kind);
  const line = statusLine(state);
  const low = state.settings?.lowSpecTextures === true;
  const texturesOff = texturesDisabled(state);
  const t = (key: UiText, values?: Values) => translate(key, values);
  return (
    <div class="action-bar">
      <p class={`client-status tone-${line.tone}`} role="status">
        <StatusIcon tone={line.tone} />
        <span>{t(line.text)}</span>
      </p>
      <button
        type="button"
        class={`main-button kind-${button.kind}`}
        disabled={!button.enabled}
        aria-disabled={button.enabled && settling ? "true" : undefined}
        onPointerDown={() => guard.begin()}
        onKeyDown={(event) => {
          if (PRESS_KEYS.has(event.key)) guard.begin();
        }}
        onClick={() => {
          const aimedAt = guard.take();
          if (aimedAt) void client.primary(aimedAt);
        }}
      >
        {BUTTON_ICONS[button.kind]()}
        <span>{t(button.label)}</span>
      </button>
      <div class="texture-control">
        <button
          type="button"
          role="switch"
          class="texture-switch"
          aria-checked={low}
          disabled={texturesOff}
          onClick={() => void client.setLowTextures()}
        >
          <ImageIcon size={18} />
          <span class="texture-label">{t("Texturas de baja calidad")}</span>
          <span class="switch-track" aria-hidden="true">
            <span class="switch-knob" />
          </span>
        </button>
        <span class="texture-hint">{t(textureHint(state, button.kind))}</span>
      </div>
      <button type="button" class="secondary-button repair-button" disabled={isBusy(state)} onClick={() => void client.repair()}>
        <WrenchIcon size={18} />
        <span>{t("Reparar")}</span>
      </button>
    </div>
  );
}
