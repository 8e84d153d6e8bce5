import type { ComponentChildren, RefObject } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { translate } from "../i18n/language";
import { CrossIcon } from "../ui/icons";
import "./Modal.css";

interface Props {
  title: string;
  onClose: () => void;
  /** Where the focus goes back to when the dialog goes away. */
  returnFocus: RefObject<HTMLElement>;
  class?: string;
  /** Kept in sight under the body, which scrolls on its own. */
  footer?: ComponentChildren;
  children: ComponentChildren;
}

/** Marks on the body which way more of it lies hidden, so that a cut-off dialog shows that it scrolls. */
function useScrollMark(body: RefObject<HTMLElement>) {
  useEffect(() => {
    const element = body.current;
    if (!element) return;
    const mark = () => {
      const above = element.scrollTop > 1;
      const below = element.scrollTop + element.clientHeight < element.scrollHeight - 1;
      const value = above && below ? "both" : above ? "above" : below ? "below" : null;
      if ((element.dataset.scrolls ?? null) === value) return;
      if (value) element.dataset.scrolls = value;
      else delete element.dataset.scrolls;
    };
    mark();
    element.addEventListener("scroll", mark, { passive: true });
    const resized = new ResizeObserver(mark);
    resized.observe(element);
    const changed = new MutationObserver(mark);
    // Its own mark is an attribute too: only an opened or closed section counts.
    changed.observe(element, { subtree: true, childList: true, characterData: true, attributeFilter: ["open"] });
    return () => {
      element.removeEventListener("scroll", mark);
      resized.disconnect();
      changed.disconnect();
    };
  }, []);
}

/**
 * A native modal dialog. Escape never closes it by itself: the page's own
 * close action runs instead, so the page's state and the dialog agree.
 */
export function Modal({ title, onClose, returnFocus, class: className, footer, children }: Props) {
  const dialog = useRef<HTMLDialogElement>(null);
  const body = useRef<HTMLDivElement>(null);
  useScrollMark(body);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const element = dialog.current;
    if (element && !element.open) element.showModal();
    const target = returnFocus.current;
    return () => {
      if (element?.open) element.close();
      target?.focus();
    };
  }, []);

  const keyed = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    close.current();
  };
  const cancelled = (event: Event) => {
    event.preventDefault();
    close.current();
  };

  return (
    <dialog ref={dialog} class={className ? `modal ${className}` : "modal"} aria-labelledby="modal-title" onKeyDown={keyed} onCancel={cancelled}>
      <header class="modal-header">
        <h2 id="modal-title" class="modal-title">
          {title}
        </h2>
        <button type="button" class="modal-close" aria-label={translate("Cerrar")} title={translate("Cerrar")} onClick={() => close.current()}>
          <CrossIcon size={18} />
        </button>
      </header>
      <div class="modal-body" ref={body}>
        {children}
      </div>
      {footer && <footer class="modal-footer">{footer}</footer>}
    </dialog>
  );
}
