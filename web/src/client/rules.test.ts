import { afterEach, describe, expect, it } from "vitest";
import type { UpdateStatus } from "../bridge/records";
import type { UpdateJob } from "../bridge/command-bridge";
import { applyLanguage } from "../i18n/language";
import { INITIAL_CLIENT } from "./controller";
import {
  downloadRow,
  formatBytes,
  formatSpeed,
  mainButtonState,
  measureStep,
  newer,
  statusLine,
  textureHint,
  updateArguments,
  verificationRow,
  type ClientState,
} from "./rules";

afterEach(() => applyLanguage("es"));

const status = (patch: Partial<UpdateStatus> = {}): UpdateStatus => ({ runId: 1, revision: 1, phase: "idle", ...patch });
const FOLDER = { gameFolder: "C:\\Juegos\\Marlin", closeOnPlay: false, lowSpecTextures: false };
const NO_FOLDER = { ...FOLDER, gameFolder: null };
const card = (patch: Partial<ClientState> = {}, progress: Partial<UpdateStatus> | null = {}): ClientState => ({
  ...INITIAL_CLIENT,
  settings: FOLDER,
  progress: progress && status(progress),
  ...patch,
});

describe("the status merge", () => {
  it.each([
    ["nothing held", null, status({ runId: 1, revision: 1 }), true],
    ["a later revision", status({ runId: 2, revision: 5 }), status({ runId: 2, revision: 6 }), true],
    ["a later run with a lower revision", status({ runId: 2, revision: 5 }), status({ runId: 3, revision: 1 }), true],
    ["the same revision", status({ runId: 2, revision: 5 }), status({ runId: 2, revision: 5 }), false],
    ["an older revision", status({ runId: 2, revision: 5 }), status({ runId: 2, revision: 4 }), false],
    ["an older run with a higher revision", status({ runId: 2, revision: 5 }), status({ runId: 1, revision: 9 }), false],
  ])("%s: replaced %s", (_, held, incoming, replaces) => expect(newer(held, incoming)).toBe(replaces));
});

describe("the main button", () => {
  it.each<[string, Partial<ClientState>, Partial<UpdateStatus> | null, boolean, string, string, boolean]>([
    ["launching wins over everything", { launching: true, working: true }, { phase: "paused" }, false, "launching", "INICIANDO…", false],
    ["no progress yet", {}, null, false, "initializing", "Comprobando…", false],
    ["no settings yet", { settings: null }, { clientAction: "play" }, false, "initializing", "Comprobando…", false],
    ["paused", { working: true }, { phase: "paused" }, false, "resume", "REANUDAR", true],
    ["checking", { working: true }, { phase: "checking" }, false, "pause", "PAUSAR", true],
    ["downloading", { working: true }, { phase: "downloading" }, false, "pause", "PAUSAR", true],
    ["installing", { working: true }, { phase: "installing" }, false, "installing", "INSTALANDO…", false],
    ["working at rest", { working: true }, { phase: "error" }, false, "preparing", "Preparando…", false],
    ["error after a download", {}, { phase: "error", clientAction: "download" }, false, "retry", "Reintentar descarga", true],
    ["error after an update", {}, { phase: "error", clientAction: "update" }, false, "retry", "Reintentar actualización", true],
    ["error with a repair retry", {}, { phase: "error", clientAction: "verify", retryAction: "repair" }, false, "retry", "Reintentar verificación", true],
    ["error without an offer, no folder", { settings: NO_FOLDER }, { phase: "error" }, false, "retry", "Reintentar descarga", true],
    ["offer checking", {}, { clientAction: "checking" }, false, "initializing", "Comprobando…", false],
    ["offer download", {}, { clientAction: "download" }, false, "download", "DESCARGAR", true],
    ["offer update", {}, { clientAction: "update" }, false, "update", "ACTUALIZAR", true],
    ["offer verify", {}, { clientAction: "verify" }, false, "verify", "VERIFICAR", true],
    ["no offer, no folder", { settings: NO_FOLDER }, {}, false, "download", "DESCARGAR", true],
    ["no offer, a folder", {}, {}, false, "verify", "VERIFICAR", true],
    ["no offer, ready", {}, { phase: "ready" }, false, "play", "JUGAR", true],
    ["play", {}, { clientAction: "play" }, false, "play", "JUGAR", true],
    ["play while cooling down", { coolingDown: true }, { clientAction: "play" }, false, "play", "JUGAR", false],
    ["play during maintenance", {}, { clientAction: "play" }, true, "play", "JUGAR", false],
  ])("%s", (_, patch, progress, maintenance, kind, label, enabled) => {
    expect(mainButtonState(card(patch, progress), maintenance)).toEqual({ kind, label, enabled });
  });
});

describe("what a press sends", () => {
  it.each<[string, Partial<UpdateStatus> | null, UpdateJob]>([
    ["VERIFICAR", { clientAction: "verify" }, { verification: "quick", work: "assess" }],
    ["a retry of a verification", { phase: "error", clientAction: "verify" }, { verification: "quick", work: "assess" }],
    ["DESCARGAR", { clientAction: "download" }, { verification: "quick", work: "update" }],
    ["ACTUALIZAR", { clientAction: "update" }, { verification: "quick", work: "update" }],
    ["a retry of an update", { phase: "error", clientAction: "update" }, { verification: "quick", work: "update" }],
    ["a retry to install", { phase: "error", clientAction: "verify", retryAction: "install" }, { verification: "quick", work: "update" }],
    ["a retry to repair", { phase: "error", clientAction: "verify", retryAction: "repair" }, { verification: "full", work: "update" }],
    ["a repair mark outside an error", { clientAction: "verify", retryAction: "repair" }, { verification: "quick", work: "assess" }],
    ["no offer: taken as if a folder were set", { phase: "error" }, { verification: "quick", work: "assess" }],
  ])("%s", (_, progress, args) => expect(updateArguments(progress && status(progress))).toEqual(args));
});

describe("the status line", () => {
  it.each<[Partial<ClientState>, Partial<UpdateStatus> | null, string, string]>([
    [{ launching: true }, null, "active", "Iniciando cliente…"],
    [{}, null, "neutral", "Inicializando…"],
    [{}, { phase: "checking", verificationStage: "manifest" }, "active", "Preparando descarga…"],
    [{}, { phase: "checking", verificationStage: "files" }, "active", "Verificando archivos…"],
    [{}, { phase: "downloading", downloadState: "active" }, "active", "Descargando archivos…"],
    [{}, { phase: "downloading", downloadState: "complete" }, "active", "Verificando archivos…"],
    [{}, { phase: "installing" }, "active", "Instalando archivos…"],
    [{}, { phase: "paused", downloadState: "active" }, "warning", "Descarga en pausa"],
    [{}, { phase: "paused" }, "warning", "Verificación en pausa"],
    [{}, { phase: "error", downloadState: "error", verificationState: "error" }, "error", "Error de descarga"],
    [{}, { phase: "error", verificationState: "error" }, "error", "Error de verificación"],
    [{}, { phase: "error" }, "error", "Error de actualización"],
    [{ started: true }, { phase: "ready" }, "success", "Cliente en ejecución"],
    [{}, { phase: "ready", clientAction: "update" }, "success", "Cliente actualizado"],
    [{}, { clientAction: "update" }, "warning", "Actualización disponible"],
    [{}, { clientAction: "download" }, "warning", "Cliente no instalado"],
    [{ settings: NO_FOLDER }, { clientAction: "download" }, "warning", "Elige dónde instalar el cliente"],
    [{ settings: NO_FOLDER }, {}, "warning", "Elige dónde instalar el cliente"],
    [{}, { clientAction: "verify" }, "warning", "Verificación necesaria"],
    [{}, { clientAction: "checking" }, "neutral", "Comprobando…"],
    [{}, { clientAction: "play" }, "success", "Cliente actualizado"],
  ])("%j %j: %s %s", (patch, progress, tone, text) => {
    expect(statusLine(card(patch, progress))).toEqual({ tone, text });
  });
});

describe("the texture hint", () => {
  it.each<[Partial<ClientState>, string, string]>([
    [{ textureBusy: true, started: true }, "download", "Aplicando preferencia…"],
    [{ started: true }, "download", "Cierra el juego para aplicar cambios."],
    [{}, "download", "Se aplican al actualizar"],
    [{}, "update", "Se aplican al actualizar"],
    [{ settings: { ...FOLDER, lowSpecTextures: true } }, "play", "Activadas"],
    [{}, "play", "Texturas originales"],
  ])("%j with %s: %s", (patch, kind, text) => expect(textureHint(card(patch), kind as never)).toBe(text));
});

describe("sizes and speeds", () => {
  it.each([
    [-5, "0 B"],
    [0, "0 B"],
    [1023, "1,023 B"],
    [1536, "2 KB"],
    [1_048_575, "1,024 KB"],
    [1_048_576, "1.00 MB"],
    [3_221_225_472, "3.00 GB"],
    [5 * 1024 ** 4, "5.00 TB"],
    [3 * 1024 ** 5, "3,072.00 TB"],
  ])("%d bytes in both locales: %s", (bytes, shown) => {
    for (const language of ["es", "en"] as const) {
      applyLanguage(language);
      expect(formatBytes(bytes)).toBe(shown);
    }
  });

  it.each([
    [1_572_864, "1.5 MB/s"],
    [500, "0.5 KB/s"],
    [0, "0.0 KB/s"],
    [2 * 1024 ** 3, "2.0 GB/s"],
    [3 * 1024 ** 4, "3,072.0 GB/s"],
  ])("%d bytes per second in both locales: %s", (rate, shown) => {
    for (const language of ["es", "en"] as const) {
      applyLanguage(language);
      expect(formatSpeed(rate)).toBe(shown);
    }
  });
});

describe("progress rows", () => {
  it.each<[string, Partial<UpdateStatus> | null, number, Partial<ReturnType<typeof downloadRow>>]>([
    ["no progress", null, 0, { state: "waiting", detail: "—", side: "", bar: 0 }],
    ["nothing to download", { downloadState: "complete", total: 0 }, 0, { percent: 100, bar: 100, detail: "Sin descargas pendientes" }],
    ["waiting", { downloadState: "waiting", downloaded: 10, total: 100, downloadTotalKnown: true }, 0, { detail: "En espera", bar: 0 }],
    [
      "a known total",
      { phase: "downloading", downloadState: "active", downloaded: 1536, total: 3_221_225_472, downloadTotalKnown: true },
      1_572_864,
      { percent: 0, bar: 0, detail: "2 KB / 3.00 GB — 0%", side: "1.5 MB/s" },
    ],
    [
      "all bytes in but not complete",
      { phase: "downloading", downloadState: "active", downloaded: 100, total: 100, downloadTotalKnown: true },
      0,
      { percent: 99, bar: 99, side: "" },
    ],
    ["an unknown total", { phase: "downloading", downloadState: "active", downloaded: 5 }, 0, { bar: null, detail: "Calculando tamaño…" }],
    ["paused", { phase: "paused", downloadState: "active", downloaded: 5 }, 800, { side: "En pausa" }],
    ["failed", { phase: "error", downloadState: "error" }, 800, { side: "Error" }],
  ])("download: %s", (_, progress, speed, expected) => {
    applyLanguage("en");
    const row = downloadRow(progress && status(progress), speed);
    applyLanguage("es");
    const spanish = downloadRow(progress && status(progress), speed);
    expect({ ...row, detail: spanish.detail, side: spanish.side }).toMatchObject(expected);
  });

  it.each<[string, Partial<UpdateStatus> | null, Partial<ReturnType<typeof verificationRow>>]>([
    ["no progress", null, { detail: "—", bar: 0 }],
    ["waiting", {}, { detail: "En espera", side: "" }],
    ["complete", { verificationState: "complete" }, { percent: 100, bar: 100, detail: "100%" }],
    [
      "active with a known total",
      { verificationState: "active", checkedFiles: 1999, totalFiles: 2000, verificationTotalKnown: true },
      { percent: 99, bar: 99, detail: "99%", side: "1,999 de 2,000 archivos" },
    ],
    ["active, still counting", { verificationState: "active", checkedFiles: 3 }, { bar: null, detail: "Calculando…", side: "" }],
    ["paused", { phase: "paused", verificationState: "active", totalFiles: 5 }, { side: "En pausa" }],
    ["failed", { verificationState: "error" }, { side: "Error" }],
  ])("verification: %s", (_, progress, expected) => {
    expect(verificationRow(progress && status(progress))).toMatchObject(expected);
  });

  it("reads in English with the placeholders filled", () => {
    applyLanguage("en");
    expect(verificationRow(status({ verificationState: "active", checkedFiles: 2, totalFiles: 4 })).side).toBe("2 of 4 files");
  });
});

describe("the measured speed", () => {
  it("takes the first rate as it is, then smooths, skipping ticks without elapsed time", () => {
    let m = { bytes: 1000, at: 0, smoothed: null as number | null };
    m = measureStep(m, 3000, 1000);
    expect(m.smoothed).toBe(2000);
    expect(measureStep(m, 9000, 1000)).toBe(m);
    m = measureStep(m, 4000, 2000);
    expect(m.smoothed).toBe(2000 * 0.6 + 1000 * 0.4);
    m = measureStep(m, 10, 3000);
    expect(m.smoothed).toBeCloseTo(1600 * 0.6);
  });
});
