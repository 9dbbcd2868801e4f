// The CRM records of the page, the notes rail's view and the browser's drill path.
import { useState } from "react";
import { call } from "../commands";
import { EMPTY_ENTITIES, readEntities, type CrmEntities, type DrillStep } from "./crmRecords";

export function useCrm() {
  const [entities, setEntities] = useState<CrmEntities>(EMPTY_ENTITIES);
  const [view, setView] = useState<"recent" | "entities">("recent");
  const [path, setPath] = useState<DrillStep[]>([]);

  const loadEntities = async () => {
    try {
      const read = readEntities(await call("lf_entities"));
      if (read) setEntities(read);
    } catch {
      /* the records keep their values */
    }
  };

  const clearEntities = () => {
    setEntities(EMPTY_ENTITIES);
    setView("recent");
    setPath([]);
  };

  const showEntities = () => {
    setView("entities");
    setPath([]);
  };

  return {
    entities,
    view,
    path,
    loadEntities,
    clearEntities,
    showEntities,
    showRecent: () => setView("recent"),
    drill: (step: DrillStep) => setPath((p) => [...p, step]),
    back: () => setPath((p) => p.slice(0, -1)),
  };
}

export type Crm = ReturnType<typeof useCrm>;
