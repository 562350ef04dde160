"""Writes a Word document of about 500 pages with python-docx: headings,
paragraphs with bold, capitals and superscript runs, numbered and nested
list items, tabs, line breaks and a table per chapter.
Usage: make_large.py OUT.docx [PAGES]"""
import random
import sys

import docx
from docx.enum.text import WD_BREAK

out = sys.argv[1]
pages = int(sys.argv[2]) if len(sys.argv) > 2 else 500
rng = random.Random(500)
words = ("the quick brown fox jumps over lazy dog while market prices rise and fall across every "
         "region of the report with caf\u00e9 na\u00efve \u2013 \u201cquoted\u201d it\u2019s").split()


def sentence(n):
    return " ".join(rng.choice(words) for _ in range(n)).capitalize() + "."


d = docx.Document()
d.add_heading("Generated benchmark document", 0)
for page in range(pages):
    d.add_heading(f"Section {page + 1}", 1)
    for _ in range(4):
        p = d.add_paragraph(sentence(30) + " ")
        p.add_run(sentence(6)).bold = True
        caps = p.add_run(" " + sentence(4))
        caps.font.all_caps = True
        sup = p.add_run(str(page % 9 + 1))
        sup.font.superscript = True
        p.add_run("\t" + sentence(20))
    for level in (0, 0, 1, 1, 0):
        p = d.add_paragraph(sentence(8))
        num_pr = p._p.get_or_add_pPr().get_or_add_numPr()
        num_pr.get_or_add_ilvl().val = level
        num_pr.get_or_add_numId().val = 1
    p = d.add_paragraph(sentence(10))
    p.add_run().add_break()
    p.add_run(sentence(10))
    if page % 5 == 0:
        t = d.add_table(rows=3, cols=3)
        for row in t.rows:
            for cell in row.cells:
                cell.text = sentence(3)
    d.add_paragraph().add_run().add_break(WD_BREAK.PAGE)
d.save(out)
