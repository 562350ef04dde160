"""Writes a Word document whose main part (word/document.xml) inflates to
about the given number of megabytes, marked up as a word processor writes
it: paragraphs of several runs with their properties and revision ids,
headings and numbered lists from styles and from the paragraphs' own
numbering, superscripts, capitals, tabs and breaks, hyperlinks, tracked
changes, fields and a table now and then. Deterministic for a given size.
Usage: make_sized.py OUT.docx MEGABYTES"""
import random
import sys
import zipfile

out = sys.argv[1]
target = int(float(sys.argv[2]) * 1_000_000)
rng = random.Random(target)
words = ("the quick brown fox jumps over lazy dog while market prices rise and fall across every "
         "region of the report with caf\u00e9 na\u00efve \u2013 \u201cquoted\u201d it\u2019s &amp; more").split()

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


def sentence(n):
    return " ".join(rng.choice(words) for _ in range(n)).capitalize() + "."


def rsid():
    return "%08X" % rng.getrandbits(32)


def run(text, props=""):
    rpr = f"<w:rPr>{props}<w:lang w:val=\"en-GB\"/></w:rPr>" if props else ""
    space = ' xml:space="preserve"' if text != text.strip() else ""
    return f"<w:r w:rsidR=\"{rsid()}\">{rpr}<w:t{space}>{text}</w:t></w:r>"


def para(inner, ppr=""):
    return (f"<w:p w:rsidR=\"{rsid()}\" w:rsidRDefault=\"{rsid()}\" w:rsidP=\"{rsid()}\">"
            + (f"<w:pPr>{ppr}</w:pPr>" if ppr else "") + inner + "</w:p>")


def body_paragraph(i):
    kind = i % 20
    if kind == 0:
        return para(run(sentence(6)), '<w:pStyle w:val="Heading1"/>')
    if kind in (5, 6, 7):
        return para(run(sentence(10)), '<w:pStyle w:val="ListNumber"/>')
    if kind in (8, 9):
        return para(run(sentence(9)),
                    f'<w:pStyle w:val="ListParagraph"/><w:numPr><w:ilvl w:val="{kind - 8}"/>'
                    '<w:numId w:val="2"/></w:numPr><w:ind w:left="720" w:hanging="360"/>')
    if kind == 12:
        return para(run(sentence(8)) + "<w:r><w:br/></w:r>" + run(sentence(8)), '<w:jc w:val="center"/>')
    if kind == 15:
        return para(run(sentence(5) + " ") +
                    '<w:hyperlink r:id="rId9" w:history="1">' +
                    run("the site", '<w:rStyle w:val="Hyperlink"/>') + "</w:hyperlink>" +
                    f'<w:del w:id="{i}" w:author="A" w:date="2024-01-01T00:00:00Z"><w:r><w:delText>'
                    + sentence(3) + "</w:delText></w:r></w:del>" +
                    '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve">'
                    ' PAGE </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r>' + run("7") +
                    '<w:r><w:fldChar w:fldCharType="end"/></w:r>')
    if kind == 18:
        cells = "".join(f'<w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/></w:tcPr>{para(run(sentence(3)))}</w:tc>'
                        for _ in range(3))
        return f'<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tr>{cells}</w:tr></w:tbl>'
    return para(run(sentence(25) + " ") + run(sentence(5), "<w:b/><w:bCs/>") +
                run(" " + sentence(4) + " ", "<w:caps/>") + run(str(i % 9 + 1), '<w:vertAlign w:val="superscript"/>') +
                "<w:r><w:tab/></w:r>" + run(sentence(15)), '<w:spacing w:after="120"/>')


parts = []
size = 0
i = 0
while size < target:
    p = body_paragraph(i)
    parts.append(p)
    size += len(p.encode())
    i += 1
document = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<w:document {W} {R}><w:body>'
            + "".join(parts) + '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>')

numbering = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<w:numbering {W}>'
             '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>'
             '<w:pStyle w:val="ListNumber"/><w:lvlText w:val="%1."/><w:pPr><w:ind w:left="360" w:hanging="360"/>'
             '</w:pPr></w:lvl></w:abstractNum>'
             '<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/>'
             '<w:lvlText w:val="\uf0b7"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl>'
             '<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/><w:lvlText w:val="%2)"/>'
             '<w:pPr><w:ind w:left="1440" w:hanging="360"/></w:pPr></w:lvl></w:abstractNum>'
             '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>'
             '<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num></w:numbering>')
styles = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<w:styles {W}>'
          '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>'
          '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/>'
          '<w:basedOn w:val="Normal"/></w:style>'
          '<w:style w:type="paragraph" w:styleId="ListParagraph"><w:basedOn w:val="Normal"/></w:style>'
          '<w:style w:type="paragraph" w:styleId="ListNumber"><w:basedOn w:val="Normal"/>'
          '<w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr></w:style></w:styles>')
content_types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
                 '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>'
                 '<Override PartName="/word/document.xml" ContentType="application/'
                 'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
                 '<Override PartName="/word/numbering.xml" ContentType="application/'
                 'vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>'
                 '<Override PartName="/word/styles.xml" ContentType="application/'
                 'vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/></Types>')
rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        'officeDocument" Target="word/document.xml"/></Relationships>')
doc_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'numbering" Target="numbering.xml"/>'
            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'styles" Target="styles.xml"/>'
            '<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'hyperlink" Target="https://example.org/" TargetMode="External"/></Relationships>')

tmp = out + ".part"
with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    z.writestr("[Content_Types].xml", content_types)
    z.writestr("_rels/.rels", rels)
    z.writestr("word/_rels/document.xml.rels", doc_rels)
    z.writestr("word/document.xml", document)
    z.writestr("word/numbering.xml", numbering)
    z.writestr("word/styles.xml", styles)
import os  # noqa: E402

os.replace(tmp, out)
