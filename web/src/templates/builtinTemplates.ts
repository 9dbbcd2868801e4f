// The four templates that ship with the page. Their bodies are built from headings, label lines
// and sections so that every one has exactly the same shape.

export interface BuiltinTemplate {
  key: string;
  name: string;
  body: string;
}

function body(heading: string, labels: string[], sections: string[]): string {
  let out = `# ${heading}\n`;
  for (const label of labels) out += `**${label}:** \n`;
  for (const section of sections) out += `\n## ${section}\n`;
  return out;
}

export const builtinTemplates: BuiltinTemplate[] = [
  {
    key: "sales",
    name: "Sales / discovery call",
    body: body(
      "Sales call",
      ["Company", "Who I spoke to"],
      ["Their situation", "Pain points", "What they need", "Budget & timeline", "Objections / risks", "Next steps"],
    ),
  },
  {
    key: "kickoff",
    name: "Client kickoff",
    body: body(
      "Client kickoff",
      ["Client", "Project"],
      ["Goals & success criteria", "Scope", "Stakeholders", "Timeline & milestones", "Risks / unknowns", "Next steps"],
    ),
  },
  {
    key: "oneonone",
    name: "1:1",
    body: body("1:1", [], ["Wins", "Blockers", "Priorities", "Feedback", "Action items"]),
  },
  {
    key: "quote",
    name: "Quote follow-up",
    body: body(
      "Quote follow-up",
      ["Client", "Quote"],
      ["Their reaction", "Concerns / pushback", "What would get them to yes", "Negotiation notes", "Next steps"],
    ),
  },
];
