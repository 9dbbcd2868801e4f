// The notebook's listing is asked for before anything else of the page is evaluated.
import "./notes/firstListing";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@blocknote/core/fonts/inter.css";
import "@blocknote/mantine/style.css";
import "./styles.css";
import { AppShell } from "./AppShell";
import { ErrorBoundary } from "./ErrorBoundary";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary name="Quillary">
      <AppShell />
    </ErrorBoundary>
  </StrictMode>,
);
