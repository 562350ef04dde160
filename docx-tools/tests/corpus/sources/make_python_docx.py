"""Builds the python-docx corpus documents (run with Debian's /usr/bin/python3)."""
import sys

import docx
from docx.enum.text import WD_BREAK

out_dir = sys.argv[1]

d = docx.Document()
props = d.core_properties
props.author = "Alice Author"
props.last_modified_by = "Bob Modifier"
props.comments = "Internal draft"

d.add_heading("Quarterly Report", 0)
p = d.add_paragraph("Sales rose in ")
p.add_run("every").bold = True
p.add_run(" region.")
p = d.add_paragraph()
r = p.add_run("warning:")
r.font.all_caps = True
p.add_run(" read the notes")
r = p.add_run("1")
r.font.superscript = True
p.add_run(" first.")
p = d.add_paragraph("Region\tTotal")
p.add_run().add_break()
p.add_run("North\t42")
d.add_paragraph()
table = d.add_table(rows=2, cols=2)
table.cell(0, 0).text = "Quarter"
table.cell(0, 1).text = "Result"
table.cell(1, 0).text = "Q3"
table.cell(1, 1).text = "Good & better"
p = d.add_paragraph("Ends here.")
p.add_run().add_break(WD_BREAK.PAGE)
d.add_paragraph("After the page break.")
d.save(f"{out_dir}/python-report.docx")

# Lists whose numbering comes from the paragraph styles of python-docx's
# template (the paragraphs carry no numbering of their own).
d = docx.Document()
d.add_paragraph("Steps:")
for text in ("Open the file.", "Check the totals.", "Send it on."):
    d.add_paragraph(text, style="List Number")
d.add_paragraph("A detail of the last step.", style="List Number 2")
d.add_paragraph("Notes:")
for text in ("Keep a copy.", "Ask first."):
    d.add_paragraph(text, style="List Bullet")
d.add_paragraph("The end.")
d.save(f"{out_dir}/python-lists.docx")
