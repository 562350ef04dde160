"""Builds reviewed.docx: a python-docx document reworked the way Word leaves a
reviewed document behind, with personal data outside the document properties:
comments by two reviewers (names and initials), the people part with their
names and sign-in addresses, a tracked insertion, a template attached from
the user's own folder and custom properties naming earlier files and an owner.
Run with Debian's /usr/bin/python3 (python3-docx)."""
import io
import sys
import zipfile

import docx
from docx.oxml import OxmlElement
from docx.oxml.ns import qn

out_dir = sys.argv[1]

INGRID = "Ingrid Vasquez-Holm"
TOBIAS = "Tobias Okonkwo"

d = docx.Document()
props = d.core_properties
props.author = INGRID
props.last_modified_by = TOBIAS

d.add_heading("Budget Review", 1)


def comment_range(paragraph, comment_id, text):
    start = OxmlElement("w:commentRangeStart")
    start.set(qn("w:id"), comment_id)
    paragraph._p.append(start)
    paragraph.add_run(text)
    end = OxmlElement("w:commentRangeEnd")
    end.set(qn("w:id"), comment_id)
    paragraph._p.append(end)
    ref = OxmlElement("w:commentReference")
    ref.set(qn("w:id"), comment_id)
    paragraph.add_run()._r.append(ref)


p = d.add_paragraph("The travel budget stays at ")
comment_range(p, "0", "last year's level")
p.add_run(".")
p = d.add_paragraph("Hardware requests ")
comment_range(p, "1", "move to the spring")
p.add_run(" round.")
p = d.add_paragraph("Approved ")
ins = OxmlElement("w:ins")
ins.set(qn("w:id"), "2")
ins.set(qn("w:author"), TOBIAS)
ins.set(qn("w:date"), "2025-02-11T14:03:00Z")
run = p.add_run("in full ")
ins.append(run._r)
p._p.append(ins)
p.add_run("by the board.")

buf = io.BytesIO()
d.save(buf)

DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
W15 = 'xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml"'
MC = 'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"'
RT = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def comment(cid, author, initials, date, text):
    return (f'<w:comment w:id="{cid}" w:author="{author}" w:date="{date}" w:initials="{initials}">'
            f'<w:p><w:r><w:t>{text}</w:t></w:r></w:p></w:comment>')


comments = (
    f"{DECL}<w:comments {W}>"
    + comment("0", INGRID, "IVH", "2025-02-10T09:30:00Z", "Check with finance first.")
    + comment("1", TOBIAS, "TO", "2025-02-11T13:55:00Z", "Agreed with the vendors.")
    + "</w:comments>"
)

people = (
    f'{DECL}<w15:people {MC} {W15} mc:Ignorable="w15">'
    f'<w15:person w15:author="{INGRID}"><w15:presenceInfo w15:providerId="AD" '
    'w15:userId="S::ingrid.vasquez-holm@contoso-labs.com::5f2c1e0a-7d4b-4c1e-9a3f-2b8e6d0c4a71"/></w15:person>'
    f'<w15:person w15:author="{TOBIAS}"><w15:presenceInfo w15:providerId="Windows Live" '
    'w15:userId="t.okonkwo@fabrikam-mail.net"/></w15:person>'
    "</w15:people>"
)

settings_rels = (
    f'{DECL}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    f'<Relationship Id="rId1" Type="{RT}/attachedTemplate" '
    'Target="file:///C:\\Users\\ivasquez\\AppData\\Roaming\\Microsoft\\Templates\\Normal.dotm" '
    'TargetMode="External"/></Relationships>'
)

custom = (
    f'{DECL}<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" '
    'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">'
    '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="2" name="ContentTypeId">'
    "<vt:lpwstr>0x0101003F2B5C8D6E1A4B4F9C2D7E8A1B3C5D6F</vt:lpwstr></property>"
    '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="3" name="PreviousFileName">'
    "<vt:lpwstr>C:\\Users\\tokonkwo\\OneDrive - Fabrikam\\Budget draft (Tobias).docx</vt:lpwstr></property>"
    '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="4" name="Owner">'
    "<vt:lpwstr>ingrid.vasquez-holm@contoso-labs.com</vt:lpwstr></property>"
    "</Properties>"
)

overrides = (
    '<Override PartName="/word/comments.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"/>'
    '<Override PartName="/word/people.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.people+xml"/>'
    '<Override PartName="/docProps/custom.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.custom-properties+xml"/>'
)
document_rels = (
    f'<Relationship Id="rId90" Type="{RT}/comments" Target="comments.xml"/>'
    '<Relationship Id="rId91" Type="http://schemas.microsoft.com/office/2011/relationships/people" '
    'Target="people.xml"/>'
)
root_rels = f'<Relationship Id="rId90" Type="{RT}/custom-properties" Target="docProps/custom.xml"/>'

entries = []
with zipfile.ZipFile(buf) as z:
    for info in z.infolist():
        data = z.read(info.filename)
        name = info.filename
        if name == "[Content_Types].xml":
            data = data.replace(b"</Types>", overrides.encode() + b"</Types>")
        elif name == "_rels/.rels":
            data = data.replace(b"</Relationships>", root_rels.encode() + b"</Relationships>")
        elif name == "word/_rels/document.xml.rels":
            data = data.replace(b"</Relationships>", document_rels.encode() + b"</Relationships>")
        elif name == "word/settings.xml":
            assert b"<w:defaultTabStop " in data
            data = data.replace(b"<w:defaultTabStop ", b'<w:attachedTemplate r:id="rId1"/><w:defaultTabStop ', 1)
        entries.append((name, data))
        if name == "word/settings.xml":
            entries.append(("word/_rels/settings.xml.rels", settings_rels.encode()))
entries += [
    ("word/comments.xml", comments.encode()),
    ("word/people.xml", people.encode()),
    ("docProps/custom.xml", custom.encode()),
]

with zipfile.ZipFile(f"{out_dir}/reviewed.docx", "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in entries:
        z.writestr(zipfile.ZipInfo(name, date_time=(2025, 2, 11, 14, 5, 0)), data, zipfile.ZIP_DEFLATED)
