import { resolve } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { Harness, ME, RESULTS, textOf } from "./harness";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());
afterEach(() => h.check());

const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

const NEWS = [
  { slug: "asedio", title: "Asedio de Aden este sábado", imageUrl: "x", publishedAt: "2026-03-14T18:00:00Z", category: "Events & Offers", summary: "Prepara tu clan para el asedio del castillo." },
  { slug: "parche", title: "Notas del parche 1.4", imageUrl: null, publishedAt: "2026-03-10T09:00:00Z", category: "Patch Notes", summary: null },
  { slug: "torneo", title: "Torneo de olimpiada", imageUrl: null, publishedAt: "no es una fecha", category: "Torneos", summary: "Inscripciones abiertas." },
];

describe("dashboard", () => {
  it("shows", async () => {
    const ui = await h.open({
      handlers: {
        restore_session: () => true,
        get_me: () => ME,
        get_status: () => ({ online: true, maintenance: false, message: null, news: NEWS }),
        get_news_image: () => PNG,
      },
    });
    await ui.page.getByRole("heading", { name: "Mi cuenta" }).waitFor();
    await textOf(ui.page.locator(".coins")).toBe("1,250");
    await ui.page.waitForTimeout(500);
    await ui.page.screenshot({ path: resolve(RESULTS, "dashboard.png") });
    expect(true).toBe(true);
  });
});
