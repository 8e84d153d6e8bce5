// What a player reads stays readable at the launcher's 720 px window: the
// launcher-update notice covers no text or control of any view, in either
// language, an error line, or a line that comes or goes in the notice, moves
// or squeezes nothing a player reads or clicks, and every group of the
// settings dialog is in reach at a glance.
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { catalogueMessage } from "../e2e-window/catalogue";
import { scaled } from "../e2e-window/time-factor";
import { CLIENT_STATUS, deferred, Harness, INFO, ME, record, reject, RESULTS, SETTINGS, typeCode, type Handlers, type UiPage } from "./harness";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());
afterEach(() => h.check());

type Language = "es" | "en";

// The tallest notice: ready, with an install failure and the wait line.
const READY = {
  revision: 3,
  phase: "ready",
  version: "0.1.23",
  downloaded: 0,
  total: null,
  error: record("LAUNCHER_UPDATE_GAME_RUNNING", "Cierra todos los clientes de L2 para actualizar y reiniciar el launcher."),
};

const info = (language: Language) => () => ({ ...INFO, language });

/** Boxes of every text and control under `.app-body` that the notice must leave free. */
async function coveredByNotice(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const notice = document.querySelector(".launcher-self-update");
    if (!notice) return ["no notice shown"];
    const n = notice.getBoundingClientRect();
    const overlaps = (r: DOMRect) =>
      r.width > 0 && r.height > 0 && r.left < n.right && r.right > n.left && r.top < n.bottom && r.bottom > n.top;
    const body = document.querySelector(".app-body")!;
    const skipped = (e: Element | null) => !e || notice.contains(e) || e.closest("[aria-hidden=true]") !== null;
    const hits: string[] = [];
    const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent?.trim() || skipped(node.parentElement)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      if ([...range.getClientRects()].some(overlaps)) hits.push(`text "${node.textContent.trim()}"`);
    }
    for (const control of body.querySelectorAll("input, button, select, a, .server-pill")) {
      if (!skipped(control) && overlaps(control.getBoundingClientRect())) hits.push(`${control.tagName.toLowerCase()}.${control.className}`);
    }
    return hits;
  });
}

async function noticeShown(ui: UiPage): Promise<void> {
  await ui.page.locator(".launcher-self-update .self-update-action").waitFor();
  await ui.page.evaluate(() => document.fonts.ready);
}

const views: Array<{ name: string; handlers: (language: Language) => Handlers; reach: (ui: UiPage) => Promise<void> }> = [
  {
    name: "sign-in",
    handlers: (language) => ({
      launcher_info: info(language),
      launcher_update_status: () => READY,
      login: () => reject(record("INVALID_CREDENTIALS", "No pudimos iniciar sesión. Revisa tus datos y verifica tu correo.")),
    }),
    reach: async ({ page }) => {
      await page.locator("#login-email").fill("ana@example.com");
      await page.locator("#login-password").fill("secreto");
      await page.locator(".auth-form button[type=submit]").click();
      await page.getByRole("alert").waitFor();
    },
  },
  {
    name: "second-factor",
    handlers: (language) => ({
      launcher_info: info(language),
      launcher_update_status: () => READY,
      login: () => ({ twoFactorRequired: true }),
      login_2fa: () => reject(record("FACTOR_INVALID", "El código no es válido o ya fue usado. Prueba con un código nuevo.")),
    }),
    reach: async ({ page }) => {
      await page.locator("#login-email").fill("ana@example.com");
      await page.locator("#login-password").fill("secreto");
      await page.locator(".auth-form button[type=submit]").click();
      await page.locator(".factor-form .digit-box").first().waitFor();
      await typeCode(page, "123456");
      await page.locator(".factor-form button[type=submit]").click();
      await page.getByRole("alert").waitFor();
    },
  },
  {
    name: "offline",
    handlers: (language) => ({
      launcher_info: info(language),
      launcher_update_status: () => READY,
      restore_session: () => reject(record("OFFLINE", "No pudimos conectar.", true)),
    }),
    reach: async ({ page }) => {
      await page.locator(".offline-state").waitFor();
    },
  },
  {
    name: "dashboard",
    handlers: (language) => ({
      launcher_info: info(language),
      launcher_update_status: () => READY,
      restore_session: () => true,
      get_me: () => ME,
    }),
    reach: async ({ page }) => {
      await page.locator(".dashboard").waitFor();
      await page.locator(".server-pill").waitFor();
    },
  },
];

describe("the launcher-update notice", () => {
  for (const language of ["es", "en"] as const) {
    for (const view of views) {
      it(`covers nothing on the ${view.name} view (${language})`, async () => {
        const ui = await h.open({ handlers: view.handlers(language) });
        await view.reach(ui);
        await noticeShown(ui);
        await ui.page.screenshot({ path: resolve(RESULTS, `notice-${view.name}-${language}.png`) });
        expect(await coveredByNotice(ui.page)).toEqual([]);
      });
    }
  }
});

type Box = { x: number; y: number; width: number; height: number };

/** The boxes of every element matching each selector, in document order. */
function boxesOf(page: Page, selectors: readonly string[]): Promise<Record<string, Box[]>> {
  return page.evaluate((list) => {
    const out: Record<string, Box[]> = {};
    for (const selector of list) {
      out[selector] = [...document.querySelectorAll(selector)].map((e) => {
        const r = e.getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      });
    }
    return out;
  }, selectors);
}

/** What is wrong with the error line's place: outside the window or its pane, its text cut, or over one of `selectors`. */
function errorLineFaults(page: Page, line: string, selectors: readonly string[]): Promise<string[]> {
  return page.evaluate(
    ([lineSelector, list]) => {
      const element = document.querySelector(lineSelector!);
      if (!element) return ["no error line"];
      const e = element.getBoundingClientRect();
      const faults: string[] = [];
      const pane = element.closest(".auth-pane, .factor-main, .home")!.getBoundingClientRect();
      if (e.top < pane.top || e.bottom > pane.bottom || e.left < pane.left || e.right > pane.right) faults.push("outside its pane");
      if (element.scrollHeight > element.clientHeight + 1) faults.push("its text is cut");
      for (const selector of list as string[]) {
        for (const other of document.querySelectorAll(selector)) {
          const o = other.getBoundingClientRect();
          if (o.left < e.right && o.right > e.left && o.top < e.bottom && o.bottom > e.top) faults.push(`over ${selector}`);
        }
      }
      return faults;
    },
    [line, selectors] as const,
  );
}

const NEWS = [
  {
    slug: "asedio",
    title: "Asedio de Aden este sábado con recompensas dobles",
    imageUrl: null,
    publishedAt: "2026-03-14T18:00:00Z",
    category: "Events & Offers",
    summary: "Prepara tu clan para el asedio del castillo. Habrá recompensas dobles y un jefe especial en las murallas.",
  },
  { slug: "parche", title: "Notas del parche 1.4", imageUrl: null, publishedAt: "2026-03-10T09:00:00Z", category: "Patch Notes", summary: null },
];

const DASHBOARD_KEPT = [".hero-titles", ".server-pill", ".news-carousel", ".news-card.current", ".news-title", ".news-summary", ".progress-panel", ".main-button", ".action-bar", ".home-footer"];

const SIGN_IN_KEPT = [".auth-title", ".auth-subtitle", "label[for=login-email]", "#login-email", ".field-row", "#login-password", ".check-row", ".auth-form button[type=submit]", ".auth-register", ".auth-footnote"];

/** A view whose boxes a test keeps an eye on while something comes or goes. */
interface WatchedView {
  name: string;
  kept: readonly string[];
  handlers: (language: Language) => Handlers;
  reach: (ui: UiPage) => Promise<void>;
}

const onDashboard = (language: Language): Handlers => ({
  launcher_info: info(language),
  restore_session: () => true,
  get_me: () => ME,
  get_status: () => ({ online: true, maintenance: false, message: null, news: NEWS }),
});

const errorViews: Array<WatchedView & { line: string; fail: (ui: UiPage) => Promise<void> }> = [
  {
    name: "sign-in",
    line: ".auth-form .alert",
    kept: SIGN_IN_KEPT,
    handlers: (language) => ({
      launcher_info: info(language),
      login: () => reject(record("INVALID_CREDENTIALS", catalogueMessage("INVALID_CREDENTIALS"))),
    }),
    reach: async ({ page }) => {
      await page.locator("#login-email").fill("ana@example.com");
    },
    fail: async ({ page }) => {
      await page.locator("#login-password").fill("secreto");
      await page.locator(".auth-form button[type=submit]").click();
    },
  },
  {
    name: "sign-in, its own check",
    line: ".auth-form .alert",
    kept: [".auth-title", ".auth-subtitle", "#login-email", "#login-password", ".auth-form button[type=submit]", ".auth-footnote"],
    handlers: (language) => ({ launcher_info: info(language) }),
    reach: async () => {},
    fail: async ({ page }) => {
      await page.locator(".auth-form button[type=submit]").click();
    },
  },
  {
    name: "second-factor",
    line: ".factor-form .alert",
    kept: [".back-button", ".factor-title", ".factor-subtitle", ".digit-box", ".factor-form button[type=submit]", ".mode-switch", ".factor-hint"],
    handlers: (language) => ({
      launcher_info: info(language),
      login: () => ({ twoFactorRequired: true }),
      login_2fa: () => reject(record("FACTOR_INVALID", catalogueMessage("FACTOR_INVALID"))),
    }),
    reach: async ({ page }) => {
      await page.locator("#login-email").fill("ana@example.com");
      await page.locator("#login-password").fill("secreto");
      await page.locator(".auth-form button[type=submit]").click();
      await page.locator(".factor-form .digit-box").first().waitFor();
    },
    fail: async ({ page }) => {
      await typeCode(page, "123456");
      await page.locator(".factor-form button[type=submit]").click();
    },
  },
  {
    name: "dashboard, a link's error",
    line: ".notice.error",
    kept: DASHBOARD_KEPT,
    handlers: (language) => ({
      ...onDashboard(language),
      open_web: () => reject(record("LINK_UNAVAILABLE", catalogueMessage("LINK_UNAVAILABLE"))),
    }),
    reach: async ({ page }) => {
      await page.locator(".news-card.current .news-summary").waitFor();
    },
    fail: async ({ page }) => {
      await page.locator(".community .side-link").nth(1).click();
    },
  },
  {
    name: "dashboard, a write error",
    line: ".notice.error",
    kept: DASHBOARD_KEPT,
    handlers: (language) => ({
      ...onDashboard(language),
      test_client_settings: () => ({ ...SETTINGS, gameFolder: "/home/ana/Juegos/Marlin Interlude" }),
      test_client_status: () => ({ runId: 1, revision: 1, phase: "idle", clientAction: "verify" }),
      test_client_update: () => reject(record("UPDATE_WRITE", catalogueMessage("UPDATE_WRITE"))),
    }),
    reach: async ({ page }) => {
      await page.locator(".news-card.current .news-summary").waitFor();
      await page.locator(".main-button.kind-verify:not([aria-disabled])").waitFor();
    },
    fail: async ({ page }) => {
      await page.locator(".main-button").click();
    },
  },
];

describe("an error line", () => {
  for (const language of ["es", "en"] as const) {
    for (const view of errorViews) {
      it(`moves and squeezes nothing on the ${view.name} view (${language})`, async () => {
        const ui = await h.open({ handlers: view.handlers(language), reducedMotion: true });
        const { page } = ui;
        await view.reach(ui);
        // The stored language comes with the launcher's information, after the first draw.
        await page.waitForFunction((l) => (document.querySelector(".language-select") as HTMLSelectElement | null)?.value === l, language);
        await page.evaluate(() => document.fonts.ready);
        const before = await boxesOf(page, view.kept);
        for (const [selector, boxes] of Object.entries(before)) expect(boxes.length, selector).toBeGreaterThan(0);
        await view.fail(ui);
        await page.locator(view.line).waitFor();
        // Busy labels and disabled controls are over once the answer is in.
        await page.waitForFunction(() => !document.querySelector(".auth-form button[type=submit]:disabled, .main-button.kind-preparing"));
        await page.screenshot({ path: resolve(RESULTS, `error-line-${view.name.replace(/[^a-z]+/g, "-")}-${language}.png`) });
        expect(await boxesOf(page, view.kept)).toEqual(before);
        expect(await errorLineFaults(page, view.line, view.kept)).toEqual([]);
      });
    }
  }
});

/** What is wrong inside the notice: a part outside its band, a text cut, or two parts over each other. */
function noticeFaults(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const notice = document.querySelector(".launcher-self-update");
    if (!notice) return ["no notice shown"];
    const n = notice.getBoundingClientRect();
    const parts = [...notice.querySelectorAll(".self-update-head > svg, h2, p, progress, button")];
    const faults: string[] = [];
    const name = (e: Element) => e.className.toString() || e.tagName.toLowerCase();
    for (const [i, part] of parts.entries()) {
      const r = part.getBoundingClientRect();
      if (r.top < n.top || r.bottom > n.bottom || r.left < n.left || r.right > n.right) faults.push(`${name(part)} outside the band`);
      if (part.scrollHeight > part.clientHeight + 1) faults.push(`${name(part)} is cut`);
      for (const other of parts.slice(i + 1)) {
        if (part.contains(other) || other.contains(part)) continue;
        const o = other.getBoundingClientRect();
        if (o.left < r.right && o.right > r.left && o.top < r.bottom && o.bottom > r.top) faults.push(`${name(part)} over ${name(other)}`);
      }
    }
    return faults;
  });
}

const notice = (revision: number, patch: Record<string, unknown>) => ({
  revision,
  phase: "ready",
  version: "0.1.23",
  downloaded: 0,
  total: null,
  error: null,
  ...patch,
});

// Each changes what the band shows below its heading, against a ready notice of two lines.
const noticeStates: Array<{ name: string; patch: Record<string, unknown>; shows: string }> = [
  {
    name: "install-failure",
    patch: { error: record("LAUNCHER_UPDATE_GAME_RUNNING", catalogueMessage("LAUNCHER_UPDATE_GAME_RUNNING")) },
    shows: ".self-update-error",
  },
  {
    name: "download-error",
    patch: { phase: "error", error: record("LAUNCHER_UPDATE_NETWORK", catalogueMessage("LAUNCHER_UPDATE_NETWORK"), true) },
    shows: ".self-update-error",
  },
  { name: "downloading", patch: { phase: "downloading", downloaded: 5_242_880, total: 10_485_760 }, shows: ".self-update-bar" },
  { name: "installing", patch: { phase: "installing" }, shows: ".self-update-title" },
  { name: "ready", patch: {}, shows: ".self-update-action:not(:disabled)" },
];

const noticeViews: Array<
  WatchedView & {
    /** Makes the page busy, as the wait line needs, without leaving the view. */
    busy: (ui: UiPage) => Promise<void>;
  }
> = [
  {
    name: "sign-in",
    kept: SIGN_IN_KEPT,
    handlers: (language) => ({ launcher_info: info(language), login: () => deferred().promise }),
    reach: async ({ page }) => {
      await page.locator("#login-email").fill("ana@example.com");
      await page.locator("#login-password").fill("secreto");
    },
    busy: async ({ page }) => {
      await page.locator(".auth-form button[type=submit]").click();
      await page.locator(".auth-form button[type=submit]:disabled").waitFor();
    },
  },
  {
    name: "dashboard",
    kept: [...DASHBOARD_KEPT, ".sidebar", ".progress-row"],
    handlers: (language) => ({
      ...onDashboard(language),
      test_client_settings: () => ({ ...SETTINGS, gameFolder: "/home/ana/Juegos/Marlin Interlude" }),
      test_client_status: () => ({ ...CLIENT_STATUS, phase: "idle", clientAction: "verify" }),
    }),
    reach: async ({ page }) => {
      await page.locator(".news-card.current .news-summary").waitFor();
      await page.locator(".main-button.kind-verify:not([aria-disabled])").waitFor();
    },
    busy: async (ui) => {
      await ui.emit("test_update_progress", { ...CLIENT_STATUS, revision: 2, phase: "checking", clientAction: "verify" });
      await ui.page.locator(".launcher-self-update .self-update-action:disabled").waitFor();
    },
  },
];

describe("a line that comes or goes in the launcher-update notice", () => {
  for (const language of ["es", "en"] as const) {
    for (const view of noticeViews) {
      it(`moves and squeezes nothing on the ${view.name} view (${language})`, async () => {
        const ui = await h.open({
          handlers: { ...view.handlers(language), launcher_update_status: () => notice(1, {}) },
          reducedMotion: true,
        });
        const { page } = ui;
        await view.reach(ui);
        await page.waitForFunction((l) => (document.querySelector(".language-select") as HTMLSelectElement | null)?.value === l, language);
        await noticeShown(ui);
        const kept = [...view.kept, ".launcher-self-update"];
        const before = await boxesOf(page, kept);
        for (const [selector, boxes] of Object.entries(before)) expect(boxes.length, selector).toBeGreaterThan(0);
        const shot = (name: string) => page.screenshot({ path: resolve(RESULTS, `notice-line-${view.name}-${name}-${language}.png`) });
        await shot("two-lines");

        let revision = 1;
        for (const state of noticeStates) {
          await ui.emit("launcher_update_progress", notice(++revision, state.patch));
          await page.locator(`.launcher-self-update ${state.shows}`).waitFor();
          await shot(state.name);
          expect(await boxesOf(page, kept), state.name).toEqual(before);
          expect(await noticeFaults(page), state.name).toEqual([]);
        }

        // The wait line, alone and with an install failure.
        await view.busy(ui);
        await page.locator(".launcher-self-update .self-update-wait").waitFor();
        await shot("wait");
        const busyBefore = await boxesOf(page, kept);
        // Only the client card's own busy look may differ; the notice's band does not.
        expect(busyBefore[".launcher-self-update"]).toEqual(before[".launcher-self-update"]);
        expect(await noticeFaults(page)).toEqual([]);
        await ui.emit("launcher_update_progress", notice(++revision, noticeStates[0]!.patch));
        await page.locator(".launcher-self-update .self-update-error").waitFor();
        await shot("wait-and-failure");
        expect(await boxesOf(page, kept)).toEqual(busyBefore);
        expect(await noticeFaults(page)).toEqual([]);
      });
    }
  }
});

/** What of each settings group lies outside the part of the dialog shown without scrolling. */
async function outOfSight(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const dialog = document.querySelector(".settings-dialog")!;
    const d = dialog.getBoundingClientRect();
    const view = { top: Math.max(0, d.top), bottom: Math.min(window.innerHeight, d.bottom) };
    const scroller = dialog.querySelector(".modal-body")!;
    const shown = scroller.getBoundingClientRect();
    const parts = dialog.querySelectorAll(".settings-heading, .settings-group button, .settings-group input, .settings-group select, .settings-diagnostics summary, .settings-footer button");
    const hidden: string[] = [];
    for (const part of parts) {
      const r = part.getBoundingClientRect();
      const inBody = scroller.contains(part);
      const top = inBody ? Math.max(view.top, shown.top) : view.top;
      const bottom = inBody ? Math.min(view.bottom, shown.bottom) : view.bottom;
      if (r.top < top - 0.5 || r.bottom > bottom + 0.5) hidden.push((part.textContent ?? part.tagName).trim() || part.id);
    }
    return hidden;
  });
}

describe("the settings dialog at the 720 px window", () => {
  const settingsHandlers = (language: Language): Handlers => ({
    launcher_info: info(language),
    restore_session: () => true,
    get_me: () => ME,
    test_client_settings: () => ({ gameFolder: "/home/ana/Juegos/Marlin Interlude", closeOnPlay: false, lowSpecTextures: false, lastAccountId: null }),
    set_start_with_windows: () => reject(record("STARTUP_FAILED", "No pudimos cambiar el inicio con la sesión del escritorio.")),
  });

  for (const language of ["es", "en"] as const) {
    it(`shows every group, "Acerca de" and sign-out without scrolling, also with an error line (${language})`, async () => {
      const ui = await h.open({ handlers: settingsHandlers(language) });
      const { page } = ui;
      await page.locator(".dashboard").waitFor();
      await page.locator(".sidebar-footer .side-link").first().click();
      const dialog = page.locator(".settings-dialog");
      await dialog.waitFor();
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: resolve(RESULTS, `settings-${language}.png`) });
      expect(await outOfSight(page)).toEqual([]);

      // A failure adds the error line; the groups stay in reach.
      await dialog.locator("#settings-startup").click();
      await dialog.getByRole("alert").waitFor();
      await page.screenshot({ path: resolve(RESULTS, `settings-error-${language}.png`) });
      expect(await outOfSight(page)).toEqual([]);
    });
  }

  it("marks that the body scrolls when the open diagnostics make it taller than the dialog", async () => {
    const ui = await h.open({ handlers: settingsHandlers("es") });
    const { page } = ui;
    await page.locator(".dashboard").waitFor();
    await page.locator(".sidebar-footer .side-link").first().click();
    const body = page.locator(".settings-dialog .modal-body");
    await body.waitFor();
    expect(await body.getAttribute("data-scrolls")).toBeNull();
    await page.evaluate(() => {
      const pre = document.querySelector(".settings-diagnostics pre")!;
      pre.textContent = Array.from({ length: 40 }, (_, i) => `línea ${i}`).join("\n");
    });
    await page.locator(".settings-diagnostics summary").click();
    await expect.poll(() => body.getAttribute("data-scrolls"), { timeout: scaled(5000) }).toBe("below");
    await page.screenshot({ path: resolve(RESULTS, "settings-scrolls.png") });
    // The footer stays in sight while the groups scroll.
    expect(await page.locator(".settings-footer button").last().isVisible()).toBe(true);
    await body.evaluate((e) => e.scrollTo(0, e.scrollHeight));
    await expect.poll(() => body.getAttribute("data-scrolls"), { timeout: scaled(5000) }).toBe("above");
  });
});
