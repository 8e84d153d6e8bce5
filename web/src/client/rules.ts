import type { GameSettings, RowState, UpdateStatus } from "../bridge/records";
import type { UpdateJob } from "../bridge/command-bridge";
import type { ErrorRecord } from "../errors";
import type { UiText } from "../i18n/dictionary";
import { formatNumber, translate } from "../i18n/language";

/** What the card's controller holds; the rules below read nothing else. */
export interface ClientState {
  readonly settings: GameSettings | null;
  readonly progress: UpdateStatus | null;
  readonly working: boolean;
  readonly launching: boolean;
  readonly coolingDown: boolean;
  readonly started: boolean;
  readonly textureBusy: boolean;
  readonly error: ErrorRecord | null;
  readonly reloads: number;
}

const ACTIVE_PHASES = new Set(["checking", "downloading", "installing", "paused"]);

export const isActive = (s: Pick<ClientState, "progress">): boolean =>
  s.progress !== null && ACTIVE_PHASES.has(s.progress.phase);

export const hasFolder = (s: Pick<ClientState, "settings">): boolean =>
  typeof s.settings?.gameFolder === "string" && s.settings.gameFolder !== "";

/** Busy for the rest of the page: sign-out, settings and the launcher update wait for it. */
export const isBusy = (s: ClientState): boolean => isActive(s) || s.working || s.launching;

/**
 * The incoming record wins unless the held one is at least as new, so events
 * and command answers may arrive in any order.
 */
export function newer(held: UpdateStatus | null, incoming: UpdateStatus): boolean {
  if (!held) return true;
  if (incoming.runId < held.runId) return false;
  if (incoming.runId === held.runId && !(incoming.revision > held.revision)) return false;
  return true;
}

/** The offer while resting: the core's word for it, or what the phase and folder imply. */
export function offerOf(progress: UpdateStatus, folder: boolean): string {
  if (progress.clientAction) return progress.clientAction;
  if (progress.phase === "ready") return "play";
  return folder ? "verify" : "download";
}

export type ButtonKind =
  | "launching"
  | "initializing"
  | "resume"
  | "pause"
  | "installing"
  | "preparing"
  | "retry"
  | "download"
  | "update"
  | "verify"
  | "play";

export interface MainButtonState {
  kind: ButtonKind;
  label: UiText;
  enabled: boolean;
}

const button = (kind: ButtonKind, label: UiText, enabled: boolean): MainButtonState => ({ kind, label, enabled });

export function mainButtonState(s: ClientState, maintenance: boolean): MainButtonState {
  if (s.launching) return button("launching", "INICIANDO…", false);
  const progress = s.progress;
  if (!progress || !s.settings) return button("initializing", "Comprobando…", false);
  const phase = progress.phase;
  if (phase === "paused") return button("resume", "REANUDAR", true);
  if (phase === "checking" || phase === "downloading") return button("pause", "PAUSAR", true);
  if (phase === "installing") return button("installing", "INSTALANDO…", false);
  if (s.working) return button("preparing", "Preparando…", false);
  const offer = offerOf(progress, hasFolder(s));
  if (phase === "error") {
    const label: UiText =
      offer === "download" ? "Reintentar descarga" : offer === "update" ? "Reintentar actualización" : "Reintentar verificación";
    return button("retry", label, true);
  }
  switch (offer) {
    case "checking":
      return button("initializing", "Comprobando…", false);
    case "download":
      return button("download", "DESCARGAR", true);
    case "update":
      return button("update", "ACTUALIZAR", true);
    case "verify":
      return button("verify", "VERIFICAR", true);
    default:
      return button("play", "JUGAR", !s.coolingDown && !maintenance);
  }
}

/**
 * What "test_client_update" is sent with for a press on the main button, from
 * the progress held at the press. The offer is taken as if a folder were set:
 * the press has already made sure there is one.
 */
export function updateArguments(progress: UpdateStatus | null): UpdateJob {
  const offer = progress ? offerOf(progress, true) : "verify";
  const full = progress?.phase === "error" && progress.retryAction === "repair";
  const updateJob = offer === "download" || offer === "update" || progress?.retryAction === "install";
  return { verification: full ? "full" : "quick", work: full || updateJob ? "update" : "assess" };
}

export type Tone = "active" | "neutral" | "warning" | "error" | "success";

export function statusLine(s: ClientState): { tone: Tone; text: UiText } {
  const line = (tone: Tone, text: UiText): { tone: Tone; text: UiText } => ({ tone, text });
  if (s.launching) return line("active", "Iniciando cliente…");
  const p = s.progress;
  if (!p) return line("neutral", "Inicializando…");
  const download = p.downloadState ?? "waiting";
  switch (p.phase) {
    case "checking":
      return line("active", p.verificationStage === "manifest" ? "Preparando descarga…" : "Verificando archivos…");
    case "downloading":
      return line("active", download === "active" ? "Descargando archivos…" : "Verificando archivos…");
    case "installing":
      return line("active", "Instalando archivos…");
    case "paused":
      return line("warning", download === "active" ? "Descarga en pausa" : "Verificación en pausa");
    case "error":
      if (download === "error") return line("error", "Error de descarga");
      if ((p.verificationState ?? "waiting") === "error") return line("error", "Error de verificación");
      return line("error", "Error de actualización");
    case "ready":
      return line("success", s.started ? "Cliente en ejecución" : "Cliente actualizado");
  }
  const folder = hasFolder(s);
  switch (offerOf(p, folder)) {
    case "update":
      return line("warning", "Actualización disponible");
    case "download":
      return line("warning", folder ? "Cliente no instalado" : "Elige dónde instalar el cliente");
    case "verify":
      return line("warning", "Verificación necesaria");
    case "checking":
      return line("neutral", "Comprobando…");
    default:
      return line("success", "Cliente actualizado");
  }
}

export function textureHint(s: ClientState, kind: ButtonKind): UiText {
  if (s.textureBusy) return "Aplicando preferencia…";
  if (s.started) return "Cierra el juego para aplicar cambios.";
  if (kind === "download" || kind === "update") return "Se aplican al actualizar";
  return s.settings?.lowSpecTextures ? "Activadas" : "Texturas originales";
}

export const texturesDisabled = (s: ClientState): boolean =>
  s.textureBusy || isBusy(s) || s.settings === null;

const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

/** The unit is chosen before rounding: 1,048,575 bytes stay "1,024 KB". */
export function formatBytes(bytes: number): string {
  let value = Math.max(0, Number.isFinite(bytes) ? bytes : 0);
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = unit < 2 ? 0 : 2;
  return `${formatNumber(value, { minimumFractionDigits: digits, maximumFractionDigits: digits })} ${BYTE_UNITS[unit]}`;
}

const SPEED_UNITS = ["KB", "MB", "GB"] as const;

export function formatSpeed(bytesPerSecond: number): string {
  let value = Math.max(0, Number.isFinite(bytesPerSecond) ? bytesPerSecond : 0) / 1024;
  let unit = 0;
  while (value >= 1024 && unit < SPEED_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${formatNumber(value, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} ${SPEED_UNITS[unit]}/s`;
}

export interface ProgressRow {
  state: RowState;
  /** 0..100; 100 only for a complete row. */
  percent: number;
  /** null: indeterminate. */
  bar: number | null;
  detail: string;
  side: string;
}

const rowPercent = (state: RowState, done: number, total: number): number =>
  state === "complete" ? 100 : Math.min(99, Math.max(0, Math.floor((done / Math.max(1, total)) * 100)));

const barOf = (state: RowState, known: boolean, percent: number): number | null =>
  state === "waiting" ? 0 : known ? percent : null;

/** `speed` is the measured rate when the page has one, else the status's own. */
export function downloadRow(p: UpdateStatus | null, speed: number): ProgressRow {
  const state = p?.downloadState ?? "waiting";
  const downloaded = p?.downloaded ?? 0;
  const total = p?.total ?? 0;
  const percent = rowPercent(state, downloaded, total);
  const known = state === "complete" || p?.downloadTotalKnown === true;
  let detail: string;
  if (!p) detail = "—";
  else if (state === "complete" && total === 0) detail = translate("Sin descargas pendientes");
  else if (state === "waiting") detail = translate("En espera");
  else if (known) detail = `${formatBytes(downloaded)} / ${formatBytes(total)} — ${formatNumber(percent)}%`;
  else detail = translate("Calculando tamaño…");
  let side = "";
  if (state === "error") side = translate("Error");
  else if (p?.phase === "paused" && state === "active") side = translate("En pausa");
  else if (p?.phase === "downloading" && state === "active" && speed > 0) side = formatSpeed(speed);
  return { state, percent, bar: barOf(state, known, percent), detail, side };
}

export function verificationRow(p: UpdateStatus | null): ProgressRow {
  const state = p?.verificationState ?? "waiting";
  const checked = p?.checkedFiles ?? 0;
  const total = p?.totalFiles ?? 0;
  const percent = rowPercent(state, checked, total);
  const known = state === "complete" || p?.verificationTotalKnown === true;
  let detail: string;
  if (!p) detail = "—";
  else if (state === "waiting") detail = translate("En espera");
  else if (known) detail = `${formatNumber(percent)}%`;
  else detail = translate("Calculando…");
  let side = "";
  if (state === "error") side = translate("Error");
  else if (p?.phase === "paused" && state === "active") side = translate("En pausa");
  else if (state === "active" && total !== 0)
    side = translate("{checked} de {total} archivos", { checked: formatNumber(checked), total: formatNumber(total) });
  return { state, percent, bar: barOf(state, known, percent), detail, side };
}

/** One step of the measured download speed, taken every second while downloading. */
export interface SpeedMeasure {
  bytes: number;
  at: number;
  smoothed: number | null;
}

export function measureStep(m: SpeedMeasure, downloaded: number, now: number): SpeedMeasure {
  const seconds = (now - m.at) / 1000;
  if (!(seconds > 0)) return m;
  const rate = Math.max(0, downloaded - m.bytes) / seconds;
  const smoothed = m.smoothed === null ? rate : m.smoothed * 0.6 + rate * 0.4;
  return { bytes: downloaded, at: now, smoothed };
}
