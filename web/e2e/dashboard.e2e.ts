import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { scaled } from "../e2e-window/time-factor";
import { cardTransform, MOVE_END, moveSteps, poseAt, type Pose } from "../src/dashboard/card-motion";
import { placement } from "../src/dashboard/rules";
import { LINK_ERROR_MS } from "../src/app/controller";
import { ROLE_SETTLE_MS } from "../src/client/press";
import { UiDictionary } from "../src/i18n/dictionary";
import {
  attributeOf,
  CLIENT_STATUS,
  countOf,
  deferred,
  Harness,
  holdClock,
  ME,
  record,
  reject,
  RESULTS,
  SETTINGS,
  textOf,
  type Handlers,
  type UiPage,
} from "./harness";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());
afterEach(() => h.check());

const PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkaPj/HwAFgwJ/lK3Q6wAAAABJRU5ErkJggg==";

const NEWS = [
  {
    slug: "asedio",
    title: "Asedio de Aden este sábado",
    imageUrl: "https://example.com/a.png",
    publishedAt: "2026-03-14T18:00:00Z",
    category: "Events & Offers",
    summary: "Prepara tu clan para el asedio del castillo.",
  },
  { slug: "parche", title: "Notas del parche 1.4", imageUrl: null, publishedAt: "2026-03-10T09:00:00Z", category: "Patch Notes", summary: null },
  { slug: "torneo", title: "Torneo de olimpiada", imageUrl: "y", publishedAt: "no es una fecha", category: "Torneos", summary: "Inscripciones abiertas." },
  { slug: "gif", title: "Nuevo evento", imageUrl: "z", publishedAt: "2026-03-01T10:00:00Z", category: null, summary: null },
  { slug: "quinto", title: "Quinta noticia", imageUrl: null, publishedAt: "2026-02-20T10:00:00Z", category: "updates", summary: null },
];

const FOLDER = "C:\\Juegos\\Marlin Interlude";
const status = (patch: Record<string, unknown>) => ({ ...CLIENT_STATUS, ...patch });

const signedIn = (handlers: Handlers = {}): Handlers => ({
  restore_session: () => true,
  get_me: () => ME,
  get_status: () => ({ online: true, maintenance: false, message: null, news: NEWS }),
  get_news_image: (args) => (args.slug === "gif" ? "data:image/gif;base64,R0lGODlhAQABAAAAACw=" : PNG),
  ...handlers,
});

/**
 * Until the cards' moves are over (a move's last step clears the poses it
 * set in the cards' inline styles): each step of a move is held, so a moving
 * card looks steady to a click's checks and the click lands where it was.
 */
const movesEnded = (page: Page) =>
  page.waitForFunction(() => [...document.querySelectorAll<HTMLElement>(".news-card")].every((card) => card.style.transform === ""));

async function dashboard(handlers: Handlers = {}, options: { reducedMotion?: boolean; fakeClock?: boolean } = {}): Promise<UiPage> {
  const ui = await h.open({ handlers: signedIn(handlers), ...options });
  await ui.page.locator(".dashboard").waitFor();
  return ui;
}

const mainButton = (page: Page) => page.locator(".main-button");
const argsOf = (ui: UiPage, command: string) => ui.calls.filter((c) => c.command === command).map((c) => c.args);
const count = (ui: UiPage, command: string) => ui.commands().filter((c) => c === command).length;

/** Shows or hides the page as a window that is restored or minimised does. */
const showPage = (page: Page, shown: boolean) =>
  page.evaluate((hidden) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
    document.dispatchEvent(new Event("visibilitychange"));
  }, !shown);

describe("dashboard", () => {
  it("shows the masked account, grouped coins, the pill, the news and the footer", async () => {
    const ui = await dashboard({ get_me: () => ({ ...ME, coins: "1234567" }) });
    const { page } = ui;
    await textOf(page.locator(".account-email")).toBe("a***@example.com");
    await attributeOf(page.locator(".account-email"), "title").toBe("a***@example.com");
    await textOf(page.locator(".account-id")).toBe("ID: ana");
    await textOf(page.locator(".coins")).toBe("1,234,567");
    await textOf(page.locator(".server-pill")).toBe("Servidor online");
    await textOf(page.locator(".home-footer")).toBe("Versión: 0.1.22|Marlin Interlude");
    const current = page.getByRole("article");
    await textOf(current.locator(".news-chip")).toBe("Eventos y ofertas");
    await textOf(current.locator("time")).toBe("14 mar 2026");
    await attributeOf(current.locator("time"), "datetime").toBe("2026-03-14T18:00:00Z");
    await page.waitForTimeout(400);
    // The hero art is one picture drawn at the area's size, standing in for the stylesheet's layers.
    await countOf(page.locator(".home > canvas.home-art.drawn")).toBe(1);
    expect(await page.locator(".home").evaluate((home) => getComputedStyle(home).backgroundImage)).toBe("none");
    // The picture is let go once drawn: a new size loads it again and draws it at that size.
    const drawnAtSize = () =>
      page.waitForFunction(() => {
        const art = document.querySelector<HTMLCanvasElement>(".home > canvas.home-art.drawn");
        return art !== null && art.width === Math.round(art.parentElement!.clientWidth * devicePixelRatio);
      });
    const size = page.viewportSize()!;
    await page.setViewportSize({ width: size.width - 120, height: size.height });
    await drawnAtSize();
    await page.setViewportSize(size);
    await drawnAtSize();
    await page.screenshot({ path: resolve(RESULTS, "dashboard.png") });
    if (process.env.MARLIN_E2E_COMPARE_ART) {
      await page.locator(".home-art").evaluate((art) => art.remove());
      await page.screenshot({ path: resolve(RESULTS, "dashboard-css-art.png") });
    }

    await page.getByLabel("Idioma del launcher").selectOption("en");
    await textOf(current.locator(".news-chip")).toBe("Events & Offers");
    await textOf(current.locator("time")).toBe("Mar 14, 2026");
    await textOf(page.locator(".server-pill")).toBe("Server online");
  });

  it("places five items around the current one, moves by keys, arrows, dots and side cards, and opens the news", async () => {
    const ui = await dashboard();
    const { page } = ui;
    const place = () =>
      page.locator(".news-card").evaluateAll((cards) => cards.map((c) => [...c.classList].find((k) => k.startsWith("at-"))));
    await expect.poll(place).toEqual(["at-0", "at-r1", "at-r2", "at-l2", "at-l1"]);
    await page.locator(".news-carousel").focus();
    await page.keyboard.press("ArrowLeft");
    await textOf(page.getByRole("article").locator(".news-title")).toBe("Quinta noticia");
    await page.keyboard.press("Home");
    await page.keyboard.press("End");
    await textOf(page.getByRole("article").locator(".news-title")).toBe("Quinta noticia");
    await page.getByRole("button", { name: "Noticia siguiente" }).click();
    await textOf(page.getByRole("article").locator(".news-title")).toBe("Asedio de Aden este sábado");
    await page.getByRole("button", { name: "Ir a la noticia 3" }).click();
    await attributeOf(page.getByRole("button", { name: "Ir a la noticia 3" }), "aria-current").toBe("true");
    // Only its outer edge shows from behind the current card.
    await movesEnded(page);
    await page.getByRole("button", { name: "Mostrar noticia: Notas del parche 1.4" }).click({ position: { x: 12, y: 60 } });
    await textOf(page.getByRole("article").locator(".news-title")).toBe("Notas del parche 1.4");
    await movesEnded(page);
    await page.getByRole("button", { name: "Ver noticia" }).click();
    await expect.poll(() => argsOf(ui, "open_news")).toEqual([{ slug: "parche" }]);
    await page.getByRole("article").click({ position: { x: 30, y: 30 } });
    await expect.poll(() => argsOf(ui, "open_news")).toEqual([{ slug: "parche" }, { slug: "parche" }]);
  });

  it("keeps each card's art element when the cards move, so no image loads again", async () => {
    const { page } = await dashboard();
    const art = page.locator(".news-card.current img.news-art");
    await art.waitFor();
    const element = await art.elementHandle();
    await page.getByRole("button", { name: "Noticia siguiente" }).click();
    await page.getByRole("button", { name: "Noticia siguiente" }).click();
    await page.getByRole("button", { name: "Noticia anterior" }).click();
    expect(await element!.evaluate((img) => img.isConnected && [...img.closest(".news-card")!.classList])).toEqual(["news-card", "at-l1"]);
  });

  it("moves every card at once in held steps, and a move that interrupts another starts each card where it stands", async () => {
    const ui = await dashboard(undefined, { fakeClock: true });
    const { page } = ui;
    await holdClock(page);
    const poses = () => page.locator(".news-card").evaluateAll((cards) => cards.map((card) => (card as HTMLElement).style.transform));
    // The page keeps a style's numbers to a few digits.
    const close = (shown: string | undefined, pose: Pose) => {
      const numbers = (text: string) => [...text.matchAll(/-?\d+(\.\d+)?/g)].map((m) => Number(m[0]));
      const [want, got] = [numbers(cardTransform(pose)), numbers(shown ?? "")];
      expect(got.length).toBe(want.length);
      got.forEach((n, i) => expect(n).toBeCloseTo(want[i]!, 2));
    };
    const next = () => page.getByRole("button", { name: "Noticia siguiente" }).click();
    // The second card comes to the middle: its first step is drawn with the change that starts the move.
    await next();
    const steps = moveSteps(placement(1), placement(0));
    const started = await poses();
    expect(started.every((pose) => pose !== "")).toBe(true);
    close(started[1], steps[0]!.pose);
    await page.clock.runFor(steps[1]!.at - 1);
    expect(await poses()).toEqual(started);
    // Interrupted: the third card, on its way from the right end to beside the middle, goes on to the middle from where it stands.
    await next();
    const from = poseAt(placement(2), placement(1), steps[1]!.at - 1);
    close((await poses())[2], moveSteps(from, placement(0))[0]!.pose);
    await page.clock.runFor(MOVE_END);
    expect(await poses()).toEqual(["", "", "", "", ""]);
    await attributeOf(page.locator(".news-card").nth(2), "class").toBe("news-card at-0 current");
  });

  it("advances every 7 s, but not under the pointer, with the focus inside, in a hidden window or with reduced motion", async () => {
    const two = { get_status: () => ({ online: true, maintenance: false, news: NEWS.slice(0, 2) }) };
    const ui = await dashboard(two, { fakeClock: true });
    const { page } = ui;
    const title = () => page.getByRole("article").locator(".news-title");
    await attributeOf(page.locator(".news-card").nth(1), "class").toBe("news-card at-r1");
    await holdClock(page);
    // Choosing an item starts the wait afresh, from the held time.
    await page.getByRole("button", { name: "Ir a la noticia 1" }).click();
    // Away from the carousel with both the pointer and the focus.
    await page.locator(".account-email").click();
    await page.clock.runFor(6_900);
    await textOf(title()).toBe("Asedio de Aden este sábado");
    await page.clock.runFor(200);
    await textOf(title()).toBe("Notas del parche 1.4");

    await page.locator(".news-stage").hover();
    await page.clock.runFor(15_000);
    await textOf(title()).toBe("Notas del parche 1.4");
    await page.mouse.move(5, 700);
    await page.getByRole("button", { name: "Noticia anterior" }).focus();
    await page.clock.runFor(15_000);
    await textOf(title()).toBe("Notas del parche 1.4");
    await page.locator(".account-email").click();

    await page.clock.runFor(3_000);
    await showPage(page, false);
    await page.clock.runFor(21_500);
    await textOf(title()).toBe("Notas del parche 1.4");
    // Shown again, the wait starts afresh: no advance at the old timer's moment.
    await showPage(page, true);
    await page.clock.runFor(6_900);
    await textOf(title()).toBe("Notas del parche 1.4");
    await page.clock.runFor(200);
    await textOf(title()).toBe("Asedio de Aden este sábado");

    const one = await dashboard({ get_status: () => ({ online: true, maintenance: false, news: NEWS.slice(0, 1) }) });
    await countOf(one.page.locator(".news-arrow, .news-dot")).toBe(0);

    const still = await dashboard(two, { fakeClock: true, reducedMotion: true });
    await holdClock(still.page);
    await still.page.clock.runFor(30_000);
    await textOf(still.page.getByRole("article").locator(".news-title")).toBe("Asedio de Aden este sábado");
  });

  it("asks each image once, shows only data images of the allowed types, and never asks for an item without one", async () => {
    const ui = await dashboard();
    const { page } = ui;
    await expect.poll(() => argsOf(ui, "get_news_image").map((a) => a.slug).sort()).toEqual(["asedio", "gif", "torneo"]);
    await page.getByRole("button", { name: "Ir a la noticia 4" }).click();
    await countOf(page.locator(".news-card.current img.news-art")).toBe(0);
    await page.getByRole("button", { name: "Ir a la noticia 1" }).click();
    await attributeOf(page.locator(".news-card.current img.news-art"), "src").toBe(PNG);
    await page.getByRole("button", { name: "Ir a la noticia 4" }).click();
    await page.waitForTimeout(scaled(200));
    expect(count(ui, "get_news_image")).toBe(3);
  });

  it("shows news and server texts as text, never as markup", async () => {
    const markup = '<img src="x" data-injected="1"><b>negrita</b>';
    const ui = await dashboard({
      get_status: () => ({ online: true, maintenance: true, message: markup, news: [{ slug: "m", title: markup, summary: markup, category: markup, publishedAt: null }] }),
    });
    await textOf(ui.page.locator(".notice.warning")).toBe(`Servidor en mantenimiento ${markup}`);
    await textOf(ui.page.getByRole("article").locator(".news-title")).toBe(markup);
    await textOf(ui.page.getByRole("article").locator(".news-chip")).toBe(markup);
    await countOf(ui.page.locator("[data-injected], b")).toBe(0);
    await textOf(ui.page.locator(".server-pill")).toBe("Servidor en mantenimiento");
  });

  it.each([
    ["a failed status", () => reject(record("SERVICE_UNAVAILABLE")), "Estado del servidor sin confirmar", "Las noticias aparecerán cuando conectemos con la web."],
    ["an empty list", () => ({ online: false, maintenance: false, news: [] }), "Servidor offline", "No hay noticias recientes."],
  ])("with %s shows the pill and the empty panel, without an error", async (_, get_status, pill, empty) => {
    const ui = await dashboard({ get_status });
    await textOf(ui.page.locator(".server-pill")).toBe(pill);
    await textOf(ui.page.locator(".news-empty p")).toBe(empty);
    await countOf(ui.page.locator(".notice")).toBe(0);
  });

  it("hides a status once it is older than 90 s while its refresh still hangs", async () => {
    let polls = 0;
    const ui = await dashboard(
      {
        get_status: () => (++polls === 1 ? { online: true, maintenance: false, news: NEWS } : new Promise(() => {})),
      },
      { fakeClock: true },
    );
    const { page } = ui;
    await textOf(page.locator(".server-pill")).toBe("Servidor online");
    await holdClock(page);
    await page.clock.runFor(60_000);
    await expect.poll(() => polls).toBe(2);
    await page.clock.runFor(25_000);
    await textOf(page.locator(".server-pill")).toBe("Servidor online");
    await page.clock.runFor(10_000);
    await textOf(page.locator(".server-pill")).toBe("Estado del servidor sin confirmar");
    await textOf(page.locator(".news-empty p")).toBe("No hay noticias recientes.");
    expect(polls).toBe(2);
  });

  it("polls no status while the page is hidden, and at once when it shows after a poll fell due", async () => {
    const ui = await dashboard(undefined, { fakeClock: true });
    const { page } = ui;
    await expect.poll(() => count(ui, "get_status")).toBe(1);
    await holdClock(page);
    await page.clock.runFor(30_000);
    await showPage(page, false);
    await page.clock.runFor(120_000);
    expect(count(ui, "get_status")).toBe(1);
    await showPage(page, true);
    await expect.poll(() => count(ui, "get_status")).toBe(2);
    await page.clock.runFor(59_000);
    expect(count(ui, "get_status")).toBe(2);
    await page.clock.runFor(1_000);
    await expect.poll(() => count(ui, "get_status")).toBe(3);
  });

  it("a link that is not set up shows its error in the notice, which goes by itself after a few seconds", async () => {
    const ui = await dashboard(
      { open_web: (args) => (args.page === "discord" ? reject(record("LINK_UNAVAILABLE", "Este enlace todavía no está configurado.")) : null) },
      { fakeClock: true },
    );
    await holdClock(ui.page);
    await ui.page.locator(".community").getByRole("button", { name: "Panel" }).click();
    await ui.page.locator(".community").getByRole("button", { name: "Discord" }).click();
    await textOf(ui.page.locator(".notice.error")).toBe("Este enlace todavía no está configurado.");
    expect(argsOf(ui, "open_web")).toEqual([{ page: "panel" }, { page: "discord" }]);
    await ui.page.clock.runFor(LINK_ERROR_MS - 100);
    await countOf(ui.page.locator(".notice.error")).toBe(1);
    await ui.page.clock.runFor(100);
    await countOf(ui.page.locator(".notice.error")).toBe(0);
  });

  it("a failed first load offers a retry that loads again", async () => {
    let fail = true;
    const ui = await dashboard({ test_client_settings: () => (fail ? reject(record("SESSION_EXPIRED", "Tu sesión terminó.")) : SETTINGS) });
    await textOf(ui.page.locator(".notice.error")).toBe("Tu sesión terminó. Reintentar");
    await textOf(mainButton(ui.page)).toBe("Comprobando…");
    fail = false;
    await ui.page.locator(".notice.error").getByRole("button", { name: "Reintentar" }).click();
    await textOf(mainButton(ui.page)).toBe("DESCARGAR");
    await countOf(ui.page.locator(".notice.error")).toBe(0);
  });
});

describe("game client card", () => {
  it("without a folder: choose one, update with progress events, then play with its cool-down", async () => {
    let settings: Record<string, unknown> = SETTINGS;
    let current = status({ clientAction: "download" });
    const job = deferred();
    const play = deferred();
    const ui = await dashboard({
      test_client_settings: () => settings,
      test_client_status: () => current,
      choose_test_client_folder: () => (settings = { ...SETTINGS, gameFolder: FOLDER }),
      test_client_update: () => job.promise,
      test_client_play: () => play.promise,
    });
    const { page } = ui;
    await textOf(page.locator(".client-status")).toBe("Elige dónde instalar el cliente");
    await mainButton(page).click();
    await textOf(mainButton(page)).toBe("Preparando…");
    // The button says so before the page has sent the command.
    await expect.poll(() => argsOf(ui, "test_client_update")).toEqual([{ full: false, assess: false }]);
    expect(ui.commands().indexOf("choose_test_client_folder")).toBeLessThan(ui.commands().indexOf("test_client_update"));

    await ui.emit("test_update_progress", status({ revision: 2, phase: "downloading", downloadState: "active", downloaded: 1536, total: 3_221_225_472, downloadTotalKnown: true, bytesPerSecond: 1_572_864 }));
    await textOf(mainButton(page)).toBe("PAUSAR");
    await textOf(page.locator(".progress-row").first().locator(".progress-detail")).toBe("2 KB / 3.00 GB — 0%");
    await textOf(page.locator(".progress-row").first().locator(".progress-side")).toBe("1.5 MB/s");
    await ui.emit("test_update_progress", status({ revision: 4, phase: "downloading", downloadState: "active", downloaded: 1_288_490_189, total: 3_221_225_472, downloadTotalKnown: true, bytesPerSecond: 9_437_184, version: "1.4.0" }));
    await ui.emit("test_update_progress", status({ revision: 3, phase: "checking" }));
    await textOf(page.locator(".progress-row").first().locator(".progress-detail")).toBe("1.20 GB / 3.00 GB — 40%");
    await textOf(page.locator(".client-status")).toBe("Descargando archivos…");
    await page.waitForTimeout(300);
    await page.screenshot({ path: resolve(RESULTS, "card-downloading.png") });

    await ui.emit("test_update_progress", status({ revision: 5, phase: "installing", downloadState: "complete", verificationState: "active", checkedFiles: 10, totalFiles: 20, verificationTotalKnown: true }));
    await textOf(mainButton(page)).toBe("INSTALANDO…");
    await textOf(page.locator(".progress-row").nth(1).locator(".progress-side")).toBe("10 de 20 archivos");
    expect(await page.getByRole("button", { name: "Cerrar sesión" }).isDisabled()).toBe(true);

    current = status({ revision: 6, phase: "ready", clientAction: "play", downloadState: "complete", verificationState: "complete", version: "1.4.0" });
    job.resolve(null);
    await textOf(mainButton(page)).toBe("JUGAR");
    await textOf(page.locator(".home-footer")).toBe("Versión: 0.1.22|Cliente 1.4.0|Marlin Interlude");
    await attributeOf(page.locator(".progress-row").first(), "data-state").toBe("complete");

    await mainButton(page).click();
    await textOf(mainButton(page)).toBe("INICIANDO…");
    await textOf(page.locator(".client-status")).toBe("Iniciando cliente…");
    play.resolve(null);
    await textOf(page.locator(".client-status")).toBe("Cliente en ejecución");
    expect(await mainButton(page).isDisabled()).toBe(true);
    await expect.poll(() => mainButton(page).isDisabled(), { timeout: scaled(4000) }).toBe(false);
    expect(argsOf(ui, "test_client_play")).toEqual([{ gameAccountId: null }]);
  });

  it("pauses and resumes the running job", async () => {
    let current = status({ revision: 2, phase: "downloading", downloadState: "active", downloaded: 5, total: 10, downloadTotalKnown: true });
    const ui = await dashboard({
      test_client_settings: () => ({ ...SETTINGS, gameFolder: FOLDER }),
      test_client_status: () => current,
      test_client_pause: (args) => {
        current = { ...current, revision: current.revision + 1, phase: args.paused ? "paused" : "downloading" };
        return null;
      },
    });
    const { page } = ui;
    await mainButton(page).click();
    await textOf(mainButton(page)).toBe("REANUDAR");
    await textOf(page.locator(".client-status")).toBe("Descarga en pausa");
    await textOf(page.locator(".progress-row").first().locator(".progress-side")).toBe("En pausa");
    await mainButton(page).click();
    await textOf(mainButton(page)).toBe("PAUSAR");
    expect(argsOf(ui, "test_client_pause")).toEqual([{ paused: true }, { paused: false }]);
    expect(count(ui, "test_client_update")).toBe(0);
  });

  it("repairs from the card, and a refusal shows as the card's error before the status's own", async () => {
    const ui = await dashboard({
      test_client_settings: () => ({ ...SETTINGS, gameFolder: FOLDER }),
      test_client_status: () => status({ phase: "error", clientAction: "verify", retryAction: "repair", verificationState: "error", error: record("UPDATE_READ", "No pudimos verificar un archivo.") }),
      test_client_update: () => reject(record("UPDATE_GAME_RUNNING", "Cierra los clientes de L2.")),
    });
    const { page } = ui;
    await textOf(page.locator(".notice.error")).toBe("No pudimos verificar un archivo.");
    await textOf(mainButton(page)).toBe("Reintentar verificación");
    await page.getByRole("button", { name: "Reparar", exact: true }).click();
    await textOf(page.locator(".notice.error")).toBe("Cierra los clientes de L2.");
    await mainButton(page).click();
    await expect.poll(() => argsOf(ui, "test_client_update")).toEqual([
      { full: true, assess: false },
      { full: true, assess: false },
    ]);
    await page.getByLabel("Idioma del launcher").selectOption("en");
    await textOf(page.locator(".notice.error")).toBe("Some files are waiting to be updated. Close all L2 clients before continuing.");
  });

  it("a press begun on PAUSAR does nothing when the download ends under it, and a new offer waits a moment before it takes presses", async () => {
    const downloading = status({ revision: 2, phase: "downloading", downloadState: "active", downloaded: 5, total: 10, downloadTotalKnown: true });
    const ui = await dashboard(
      {
        test_client_settings: () => ({ ...SETTINGS, gameFolder: FOLDER }),
        test_client_status: () => downloading,
        test_client_pause: () => null,
        test_client_play: () => null,
      },
      { fakeClock: true },
    );
    const { page } = ui;
    await holdClock(page);
    await textOf(mainButton(page)).toBe("PAUSAR");
    await page.clock.runFor(ROLE_SETTLE_MS + 50);
    await countOf(page.locator(".main-button[aria-disabled]")).toBe(0);

    // The pointer goes down on PAUSAR; the job ends before it comes up.
    const at = (await mainButton(page).boundingBox())!;
    await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
    await page.mouse.down();
    await ui.emit("test_update_progress", status({ revision: 3, phase: "installing", downloadState: "complete", downloaded: 10, total: 10, downloadTotalKnown: true }));
    await ui.emit("test_update_progress", status({ revision: 4, phase: "ready", clientAction: "play", downloadState: "complete", verificationState: "complete" }));
    await textOf(mainButton(page)).toBe("JUGAR");
    await page.mouse.up();
    // Pressed at once on the new offer: nothing either, and the button says it waits.
    await attributeOf(mainButton(page), "aria-disabled").toBe("true");
    await page.mouse.click(at.x + at.width / 2, at.y + at.height / 2);
    await page.keyboard.press("Enter");
    await page.waitForTimeout(300);
    expect(count(ui, "test_client_pause") + count(ui, "test_client_play")).toBe(0);

    // Once the moment is over, a click and the keyboard both press it.
    await page.clock.runFor(ROLE_SETTLE_MS + 50);
    await countOf(page.locator(".main-button[aria-disabled]")).toBe(0);
    await page.keyboard.press("Enter");
    await expect.poll(() => count(ui, "test_client_play")).toBe(1);
    expect(count(ui, "test_client_pause")).toBe(0);
  });

  it("the texture switch stores the preference and assesses the client", async () => {
    let low = false;
    const ui = await dashboard({
      test_client_settings: () => ({ ...SETTINGS, gameFolder: FOLDER }),
      test_client_status: () => status({ phase: "ready", clientAction: "play" }),
      set_low_spec_textures: (args) => ({ ...SETTINGS, gameFolder: FOLDER, lowSpecTextures: (low = args.low === true) }),
    });
    const toggle = ui.page.getByRole("switch", { name: "Texturas de baja calidad" });
    await textOf(ui.page.locator(".texture-hint")).toBe("Texturas originales");
    await toggle.click();
    await attributeOf(toggle, "aria-checked").toBe("true");
    await textOf(ui.page.locator(".texture-hint")).toBe("Activadas");
    expect(low).toBe(true);
    await expect.poll(() => argsOf(ui, "test_client_update")).toEqual([{ full: false, assess: true }]);
  });
});

describe("settings dialog", () => {
  const open = async (ui: UiPage) => {
    await ui.page.getByRole("button", { name: "Ajustes" }).click();
    await ui.page.getByRole("dialog", { name: "Ajustes" }).waitFor();
    return ui.page.getByRole("dialog");
  };

  it("changes each preference, rolls back a refused one, and intercepts Escape", async () => {
    const ui = await dashboard({
      test_client_settings: () => ({ ...SETTINGS, gameFolder: FOLDER }),
      test_client_status: () => status({ phase: "ready", clientAction: "play", diagnostics: { manifestMs: 120, files: 3 } }),
      set_close_on_play: () => reject(record("GAME_CONFIG", "No pudimos guardar la configuración del launcher.")),
      set_discord_presence: (args) => args.enabled,
      set_start_with_windows: () => reject(record("STARTUP_FAILED", "No pudimos cambiar el inicio con la sesión del escritorio.")),
      check_launcher_update: () => ({ revision: 1, phase: "current", version: null, downloaded: 0, total: null, error: null }),
    });
    const dialog = await open(ui);
    const { page } = ui;
    await textOf(dialog.locator(".settings-path")).toBe(FOLDER);
    await dialog.locator("summary").click();
    await textOf(dialog.locator("pre")).toBe('{\n  "manifestMs": 120,\n  "files": 3\n}');
    await page.waitForTimeout(200);
    await page.screenshot({ path: resolve(RESULTS, "settings.png") });

    const closeOnPlay = dialog.getByLabel("Cerrar el launcher al iniciar el juego");
    await closeOnPlay.click();
    await textOf(dialog.getByRole("alert")).toBe("No pudimos guardar la configuración del launcher.");
    expect(await closeOnPlay.isChecked()).toBe(false);
    expect(argsOf(ui, "set_close_on_play")).toEqual([{ close: true }]);

    const startup = dialog.getByLabel("Iniciar con la sesión del escritorio");
    await startup.click();
    await textOf(dialog.getByRole("alert")).toBe("No pudimos guardar la configuración del launcher.");
    expect(await startup.isChecked()).toBe(false);

    const discord = dialog.getByLabel("Discord Rich Presence");
    expect(await discord.isChecked()).toBe(true);
    await discord.click();
    await expect.poll(() => discord.isChecked()).toBe(false);
    expect(argsOf(ui, "set_discord_presence")).toEqual([{ enabled: false }]);

    await dialog.getByRole("button", { name: "Buscar actualizaciones" }).click();
    await textOf(dialog.locator(".settings-notice")).toBe("Tu launcher está actualizado.");

    await dialog.getByLabel("Idioma", { exact: true }).selectOption("en");
    await textOf(dialog.locator(".settings-notice")).toBe("Your launcher is up to date.");
    await page.getByRole("dialog", { name: "Settings" }).waitFor();

    await page.keyboard.press("Escape");
    await countOf(page.getByRole("dialog")).toBe(0);
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Settings");
    // The close-on-play error outlives the dialog on the dashboard; the shell's follows it.
    await textOf(page.locator(".notice.error")).toBe("We couldn't save the launcher settings. Check your user's permissions.");
  });

  it("changes the folder, repairs after closing the dialog, and switches to About", async () => {
    const ui = await dashboard({
      test_client_settings: () => ({ ...SETTINGS, gameFolder: FOLDER }),
      test_client_status: () => status({ phase: "ready", clientAction: "play" }),
      choose_test_client_folder: () => ({ ...SETTINGS, gameFolder: "D:\\Otra carpeta" }),
    });
    let dialog = await open(ui);
    await dialog.getByRole("button", { name: "Cambiar" }).click();
    await textOf(dialog.locator(".settings-path")).toBe("D:\\Otra carpeta");
    await dialog.getByRole("button", { name: "Reparar cliente" }).click();
    await countOf(ui.page.getByRole("dialog")).toBe(0);
    await expect.poll(() => argsOf(ui, "test_client_update")).toEqual([{ full: true, assess: false }]);

    // "Acerca de" replaces the settings dialog rather than stacking on it.
    dialog = await open(ui);
    await dialog.getByRole("button", { name: "Acerca de" }).click();
    await ui.page.getByRole("dialog", { name: "Acerca de" }).waitFor();
    await countOf(ui.page.getByRole("dialog")).toBe(1);
  });

  it("About shows the licences text, its first screen before the rest, and its failure text", async () => {
    const licences = deferred<string>();
    const ui = await dashboard({ third_party_licenses: () => licences.promise });
    await (await open(ui)).getByRole("button", { name: "Acerca de" }).click();
    const about = ui.page.getByRole("dialog", { name: "Acerca de" });
    await textOf(about.locator(".about-version")).toBe("Versión 0.1.22 · Linux");
    const box = about.getByRole("textbox", { name: "Licencias de terceros" });
    await expect.poll(() => box.textContent()).toBe("Cargando licencias…");
    // About the size of the real text: a megabyte in many packages, one of them long.
    const rule = `\n\n${"=".repeat(72)}\n\n`;
    const entry = (i: number, lines: number) => `npm package-${i} 1.0.${i}\nSPDX: MIT\nLICENSE\n${"Permission is hereby granted, free of charge. <b>no markup</b>\n".repeat(lines)}`;
    const text = "L2 Marlin Launcher — avisos de terceros\nuno\ndos\n\n" + [entry(0, 3), entry(1, 4_000), ...Array.from({ length: 400 }, (_, i) => entry(i + 2, 30))].join(rule);
    // The length of the box's text when the answer is first drawn.
    await about.evaluate((dialog) => {
      const seen = window as unknown as { firstDrawn?: number };
      new MutationObserver((_, observer) => {
        const content = dialog.querySelector(".about-licences")?.textContent ?? "";
        if (!content.startsWith("L2 Marlin")) return;
        seen.firstDrawn = content.length;
        observer.disconnect();
      }).observe(dialog, { childList: true, subtree: true, characterData: true });
    });
    licences.resolve(text);
    await expect.poll(() => box.evaluate((e, full) => e.textContent === full, text), { timeout: scaled(20_000) }).toBe(true);
    const first = await ui.page.evaluate(() => (window as unknown as { firstDrawn?: number }).firstDrawn ?? 0);
    expect(first).toBeGreaterThan(100);
    expect(first).toBeLessThan(text.length / 10);
    expect(await box.locator("b").count()).toBe(0);
    expect(await box.getAttribute("aria-busy")).toBe("false");
    await about.getByRole("button", { name: "Cerrar" }).click();
    await countOf(ui.page.getByRole("dialog")).toBe(0);

    const failing = await dashboard({ third_party_licenses: () => reject("no") });
    await (await open(failing)).getByRole("button", { name: "Acerca de" }).click();
    await expect
      .poll(() => failing.page.getByRole("dialog").locator(".about-licences").textContent())
      .toBe("No pudimos cargar las licencias. Revisa THIRD_PARTY_NOTICES.txt incluido en el proyecto.");
  });

  it("without launcher information shows the Discord box ticked and disabled and the version as pending", async () => {
    const ui = await dashboard({ launcher_info: () => reject(record("GAME_CONFIG")) });
    const dialog = await open(ui);
    const discord = dialog.getByLabel("Discord Rich Presence");
    expect([await discord.isChecked(), await discord.isDisabled()]).toEqual([true, true]);
    await textOf(dialog.locator(".settings-version span")).toBe("Consultando…");
  });
});

describe("launcher update notice", () => {
  const phase = (revision: number, patch: Record<string, unknown>) => ({
    revision,
    phase: "idle",
    version: null,
    downloaded: 0,
    total: null,
    error: null,
    ...patch,
  });

  it("follows every phase, ignores an older record, and installs only when nothing else runs", async () => {
    const install = deferred();
    const ui = await dashboard({
      test_client_settings: () => ({ ...SETTINGS, gameFolder: FOLDER }),
      test_client_status: () => status({ phase: "ready", clientAction: "play" }),
      install_launcher_update: () => install.promise,
      check_launcher_update: () => phase(20, { phase: "checking" }),
    });
    const { page } = ui;
    const notice = page.locator(".launcher-self-update");
    await ui.emit("launcher_update_progress", phase(1, { phase: "checking" }));
    await countOf(notice).toBe(0);
    await ui.emit("launcher_update_progress", phase(2, { phase: "downloading", version: "0.2.0", downloaded: 5_242_880, total: 10_485_760 }));
    await textOf(notice.locator(".self-update-line")).toBe("5 MB de 10 MB · 50 %");
    await attributeOf(notice.locator("progress"), "value").toBe("50");
    await ui.emit("launcher_update_progress", phase(3, { phase: "downloading", version: "0.2.0", downloaded: 5_242_880 }));
    await textOf(notice.locator(".self-update-line")).toBe("5 MB · Tamaño por confirmar");
    await attributeOf(notice.locator("progress"), "value").toBe(null);
    await notice.getByRole("button", { name: "Ocultar aviso de actualización" }).click();
    await countOf(notice).toBe(0);

    await ui.emit("launcher_update_progress", phase(4, { phase: "ready", version: "0.2.0" }));
    await textOf(notice.locator(".self-update-title")).toBe("Versión 0.2.0 lista para instalar");
    await ui.emit("launcher_update_progress", phase(3, { phase: "error", version: "0.2.0" }));
    await textOf(notice.locator(".self-update-title")).toBe("Versión 0.2.0 lista para instalar");

    await notice.getByRole("button", { name: "Actualizar y reiniciar" }).click();
    await textOf(notice.locator(".self-update-title")).toBe("Actualizando el launcher…");
    await textOf(notice.locator(".self-update-action")).toBe("Reiniciando…");
    await countOf(notice.getByRole("button", { name: "Ocultar aviso de actualización" })).toBe(0);
    install.reject(record("LAUNCHER_UPDATE_GAME_RUNNING", "Cierra todos los clientes de L2."));
    await textOf(notice.locator(".self-update-error")).toBe("Cierra todos los clientes de L2.");
    await textOf(notice.locator(".self-update-action")).toBe("Actualizar y reiniciar");

    await ui.emit("test_update_progress", status({ revision: 9, phase: "checking" }));
    await textOf(notice.locator(".self-update-wait")).toBe("Espera a que termine la operación en curso.");
    expect(await notice.locator(".self-update-action").isDisabled()).toBe(true);

    await ui.emit("launcher_update_progress", phase(5, { phase: "error", version: "0.2.0", error: record("LAUNCHER_UPDATE_NETWORK", "No pudimos descargar.") }));
    await textOf(notice.locator(".self-update-title")).toBe("Actualización del launcher");
    await textOf(notice.locator(".self-update-error")).toBe("No pudimos descargar.");
    await notice.getByRole("button", { name: "Reintentar actualización" }).click();
    await countOf(notice).toBe(0);
    expect(count(ui, "check_launcher_update")).toBe(1);
    expect(count(ui, "install_launcher_update")).toBe(1);
  });

  it("shows on the sign-in view too, and a manual check brings a dismissed notice back", async () => {
    const ui = await h.open({
      handlers: { launcher_update_status: () => phase(7, { phase: "ready", version: "0.2.0" }) },
    });
    const notice = ui.page.locator(".launcher-self-update");
    await textOf(notice.locator(".self-update-title")).toBe("Versión 0.2.0 lista para instalar");

    const signed = await dashboard({
      launcher_update_status: () => phase(7, { phase: "ready", version: "0.2.0" }),
      check_launcher_update: () => phase(8, { phase: "ready", version: "0.2.0" }),
    });
    const card = signed.page.locator(".launcher-self-update");
    await card.getByRole("button", { name: "Ocultar aviso de actualización" }).click();
    await countOf(card).toBe(0);
    await signed.page.getByRole("button", { name: "Ajustes" }).click();
    await signed.page.getByRole("button", { name: "Buscar actualizaciones" }).click();
    await textOf(signed.page.locator(".settings-notice")).toBe("La actualización se gestiona desde el aviso del launcher.");
    await countOf(card).toBe(1);
  });
});

describe("small windows", () => {
  it("keeps the card inside the smallest window, with the footer a scroll away", async () => {
    const ui = await h.open({ handlers: signedIn(), size: { width: 760, height: 480 } });
    const { page } = ui;
    await page.locator(".dashboard").waitFor();
    await textOf(mainButton(page)).toBe("DESCARGAR");
    const box = async (selector: string) => (await page.locator(selector).boundingBox())!;
    expect((await box(".news-carousel")).height).toBeGreaterThanOrEqual(190);
    expect((await box(".sidebar")).width).toBe(200);
    expect((await box(".main-button")).height).toBe(50);
    expect(await page.locator(".texture-hint").isVisible()).toBe(false);
    for (const selector of [".repair-button", ".texture-switch", ".server-pill", ".news-arrow.next"]) {
      const right = await box(selector);
      expect(right.x + right.width, selector).toBeLessThanOrEqual(760);
    }
    expect(await page.locator(".client-status").evaluate((el) => el.scrollHeight)).toBeLessThan(30);
    await page.screenshot({ path: resolve(RESULTS, "dashboard-small.png") });
    await page.locator(".home-footer").scrollIntoViewIfNeeded();
    const footer = await box(".home-footer");
    expect(footer.y + footer.height).toBeLessThanOrEqual(480);
  });
});

describe("texts", () => {
  // Spanish keys whose English differs; none may show once the page is in English.
  const spanishOnly = Object.entries(UiDictionary.interface)
    .filter(([es, en]) => es !== en)
    .map(([es]) => es);

  const visibleTexts = (page: Page) =>
    page.evaluate(() => {
      const seen: string[] = [];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = node.textContent?.trim();
        if (text) seen.push(text);
      }
      for (const el of document.querySelectorAll("[aria-label], [title]")) {
        for (const name of ["aria-label", "title"]) {
          const value = el.getAttribute(name);
          if (value) seen.push(value);
        }
      }
      return seen;
    });

  it("the dashboard, card, dialogs and notice have no Spanish left in English", async () => {
    const ui = await dashboard({
      test_client_settings: () => ({ ...SETTINGS, gameFolder: FOLDER }),
      test_client_status: () => status({ phase: "downloading", downloadState: "active", verificationState: "active", downloaded: 5, total: 100, downloadTotalKnown: true, totalFiles: 4, checkedFiles: 1 }),
      launcher_update_status: () => ({ revision: 1, phase: "ready", version: "0.2.0", downloaded: 0, total: null, error: null }),
      launcher_info: () => ({ discordRichPresence: true, version: "0.1.22", startWithWindows: false, language: "en", configurationRecovered: true }),
    });
    const { page } = ui;
    await page.getByRole("heading", { name: "My account" }).waitFor();
    await textOf(page.locator(".notice.error")).toBe("Damaged settings were recovered and a backup was kept. Select the game folder again.");
    const leaks = async () => (await visibleTexts(page)).filter((text) => spanishOnly.includes(text));
    expect(await leaks()).toEqual([]);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("dialog").locator("summary").click();
    expect(await leaks()).toEqual([]);
    await page.getByRole("button", { name: "About" }).click();
    await page.getByRole("dialog", { name: "About" }).waitFor();
    expect(await leaks()).toEqual([]);
  });
});
