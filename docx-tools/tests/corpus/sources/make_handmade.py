"""Builds the hand-made corpus packages: a document written the way Word
writes it (attributes on every paragraph, preserved spaces, review marks,
document id) and the damaged inputs."""
import os
import subprocess
import sys
import tempfile
import zipfile

out_dir = sys.argv[1]
damaged_dir = os.path.join(out_dir, "damaged")
os.makedirs(damaged_dir, exist_ok=True)

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
NS = (
    'xmlns:wpc="http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas" '
    'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
    'xmlns:wp14="http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing" '
    'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
    f'xmlns:w="{W}" '
    'xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml" '
    'xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml" '
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
    'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" '
    'mc:Ignorable="w14 w15 wp14"'
)
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'


def p(inner, ppr="", pid="1A2B3C01"):
    props = f"<w:pPr>{ppr}</w:pPr>" if ppr else ""
    return (f'<w:p w14:paraId="{pid}" w14:textId="77777777" w:rsidR="00AB12CD" '
            f'w:rsidRDefault="00AB12CD">{props}{inner}</w:p>')


def r(text, rpr=""):
    props = f"<w:rPr>{rpr}</w:rPr>" if rpr else ""
    space = ' xml:space="preserve"' if text != text.strip() else ""
    return f"<w:r>{props}<w:t{space}>{text}</w:t></w:r>"


def num(num_id, level):
    return f'<w:numPr><w:ilvl w:val="{level}"/><w:numId w:val="{num_id}"/></w:numPr>'


drawing = (
    '<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0" wp14:anchorId="0F1E2D3C" '
    'wp14:editId="4B5A6978"><wp:extent cx="914400" cy="914400"/><wp:effectExtent l="0" t="0" r="0" b="0"/>'
    '<wp:docPr id="1" name="Picture 1" descr="Sales chart"/><wp:cNvGraphicFramePr/>'
    '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">'
    '<pic:pic><pic:nvPicPr><pic:cNvPr id="1" name="chart.png"/><pic:cNvPicPr/></pic:nvPicPr>'
    '<pic:blipFill><a:blip r:embed="rId9"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
    '<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></a:xfrm>'
    '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>'
    '</wp:inline></w:drawing></w:r>'
)

body = "".join([
    p(r("Meeting Notes"), '<w:pStyle w:val="Title"/><w:jc w:val="center"/>', "1A2B3C01"),
    p(r("Attendees: ") + r("ana ", "<w:caps/>") + r("and Ben."), pid="1A2B3C02"),
    p(r("Budget approved"), num(1, 0), "1A2B3C03"),
    p(r("Hiring paused"), num(2, 0), "1A2B3C04"),
    p(r("until March"), num(2, 1), "1A2B3C05"),
    p(r("Wingdings bullet"), num(3, 0), "1A2B3C06"),
    p(r("Details at ") + '<w:hyperlink r:id="rId8" w:history="1"><w:r><w:rPr><w:rStyle w:val="Hyperlink"/>'
      '</w:rPr><w:t>the wiki</w:t></w:r></w:hyperlink>' + r("."), pid="1A2B3C07"),
    p(r("Chart:") + drawing, pid="1A2B3C08"),
    p(r("Changed ") + '<w:del w:id="3" w:author="Dave Reviser" w:date="2024-05-02T10:00:00Z"><w:r>'
      '<w:delText xml:space="preserve">old </w:delText></w:r></w:del><w:ins w:id="4" w:author="Dave Reviser" '
      'w:date="2024-05-02T10:00:00Z">' + r("new ") + '</w:ins><w:commentRangeStart w:id="0"/>' + r("text") +
      '<w:commentRangeEnd w:id="0"/><w:r><w:rPr><w:rStyle w:val="CommentReference"/></w:rPr>'
      '<w:commentReference w:id="0"/></w:r>', pid="1A2B3C09"),
    p(r("Page ") + '<w:fldSimple w:instr=" PAGE "><w:r><w:t>1</w:t></w:r></w:fldSimple>',
      '<w:jc w:val="right"/>', "1A2B3C0A"),
    '<w:sdt><w:sdtPr><w:id w:val="-1234567"/><w15:appearance w15:val="hidden"/></w:sdtPr><w:sdtContent>'
    + p(r("In a content control"), pid="1A2B3C0B") + "</w:sdtContent></w:sdt>",
    '<w:sectPr w:rsidR="00AB12CD"><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" '
    'w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>',
])
document = f"{DECL}<w:document {NS}><w:body>{body}</w:body></w:document>"

numbering = (
    f'{DECL}<w:numbering {NS}>'
    '<w:abstractNum w:abstractNumId="0" w15:restartNumberingAfterBreak="0"><w:nsid w:val="5C2E1A11"/>'
    '<w:multiLevelType w:val="hybridMultilevel"/><w:tmpl w:val="0409000F"/>'
    '<w:lvl w:ilvl="0" w:tplc="0409000F"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/>'
    '<w:lvlJc w:val="left"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl>'
    '<w:lvl w:ilvl="1" w:tplc="04090019" w:tentative="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/>'
    '<w:lvlText w:val="%2)"/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="1440" w:hanging="360"/></w:pPr></w:lvl>'
    '</w:abstractNum>'
    '<w:abstractNum w:abstractNumId="1" w15:restartNumberingAfterBreak="0"><w:nsid w:val="6D3F2B22"/>'
    '<w:multiLevelType w:val="hybridMultilevel"/><w:tmpl w:val="04090001"/>'
    '<w:lvl w:ilvl="0" w:tplc="04090001"><w:start w:val="1"/><w:numFmt w:val="bullet"/>'
    '<w:lvlText w:val="\uf0a7"/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr>'
    '<w:rPr><w:rFonts w:ascii="Wingdings" w:hAnsi="Wingdings" w:hint="default"/></w:rPr></w:lvl></w:abstractNum>'
    '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>'
    '<w:num w:numId="2"><w:abstractNumId w:val="0"/></w:num>'
    '<w:num w:numId="3"><w:abstractNumId w:val="1"/></w:num>'
    '</w:numbering>'
)

comments = (
    f'{DECL}<w:comments {NS}><w:comment w:id="0" w:author="Carol Commenter" w:date="2024-05-03T08:15:00Z" '
    'w:initials="CC"><w:p w14:paraId="2B3C4D01" w14:textId="77777777" w:rsidR="00AB12CD" w:rsidRDefault="00AB12CD">'
    '<w:r><w:t>Is this final?</w:t></w:r></w:p></w:comment></w:comments>'
)

settings = (
    f'{DECL}<w:settings {NS}><w:zoom w:percent="100"/><w:trackRevisions/><w:defaultTabStop w:val="720"/>'
    '<w:rsids><w:rsidRoot w:val="00AB12CD"/><w:rsid w:val="00AB12CD"/></w:rsids>'
    '<w:compat><w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" '
    'w:val="15"/></w:compat><w15:chartTrackingRefBased/>'
    '<w15:docId w15:val="{8B1D2C3E-4F50-4A6B-9C7D-0E1F2A3B4C5D}"/></w:settings>'
)

styles = (
    f'{DECL}<w:styles {NS}><w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>'
    '</w:style><w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/>'
    '<w:rPr><w:sz w:val="56"/></w:rPr></w:style><w:style w:type="character" w:styleId="Hyperlink">'
    '<w:name w:val="Hyperlink"/><w:rPr><w:color w:val="0563C1"/><w:u w:val="single"/></w:rPr></w:style>'
    '</w:styles>'
)

core = (
    f'{DECL}<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
    'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
    'xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
    '<dc:title>Meeting Notes</dc:title><dc:creator>Alice Author</dc:creator>'
    '<cp:lastModifiedBy>Bob Modifier</cp:lastModifiedBy><cp:revision>3</cp:revision>'
    '<dcterms:created xsi:type="dcterms:W3CDTF">2024-05-01T09:00:00Z</dcterms:created>'
    '<dcterms:modified xsi:type="dcterms:W3CDTF">2024-05-03T08:20:00Z</dcterms:modified></cp:coreProperties>'
)

app = (
    f'{DECL}<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
    '<Template>Normal.dotm</Template><TotalTime>12</TotalTime><Company>ACME Widgets</Company>'
    '<Application>Microsoft Office Word</Application></Properties>'
)

label_info = (
    f'{DECL}<clbl:labelList xmlns:clbl="http://schemas.microsoft.com/office/2020/mipLabelMetadata">'
    '<clbl:label id="{11111111-2222-3333-4444-555555555555}" enabled="1" method="Standard" '
    'siteId="{72f988bf-86f1-41af-91ab-2d7cd011db47}" removed="0"/></clbl:labelList>'
)

content_types = (
    f'{DECL}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Default Extension="png" ContentType="image/png"/>'
    '<Override PartName="/word/document.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    '<Override PartName="/word/numbering.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>'
    '<Override PartName="/word/styles.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
    '<Override PartName="/word/settings.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>'
    '<Override PartName="/word/comments.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"/>'
    '<Override PartName="/docProps/core.xml" '
    'ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
    '<Override PartName="/docProps/app.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>'
    '<Override PartName="/docMetadata/LabelInfo.xml" '
    'ContentType="application/vnd.ms-office.classificationlabels+xml"/>'
    '</Types>'
)

RT = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
root_rels = (
    f'{DECL}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    f'<Relationship Id="rId3" Type="{RT}/extended-properties" Target="docProps/app.xml"/>'
    '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/'
    'core-properties" Target="docProps/core.xml"/>'
    f'<Relationship Id="rId1" Type="{RT}/officeDocument" Target="word/document.xml"/>'
    '<Relationship Id="rId4" Type="http://schemas.microsoft.com/office/2020/02/relationships/classificationlabels" '
    'Target="docMetadata/LabelInfo.xml"/></Relationships>'
)

doc_rels = (
    f'{DECL}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    f'<Relationship Id="rId1" Type="{RT}/numbering" Target="numbering.xml"/>'
    f'<Relationship Id="rId2" Type="{RT}/styles" Target="styles.xml"/>'
    f'<Relationship Id="rId3" Type="{RT}/settings" Target="settings.xml"/>'
    f'<Relationship Id="rId4" Type="{RT}/comments" Target="comments.xml"/>'
    f'<Relationship Id="rId8" Type="{RT}/hyperlink" Target="https://wiki.example.org/notes" '
    'TargetMode="External"/>'
    f'<Relationship Id="rId9" Type="{RT}/image" Target="media/image1.png"/></Relationships>'
)

# A 1x1 white PNG.
png = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763f8ffff3f"
    "0005fe02fea7d6a4b40000000049454e44ae426082")

parts = [
    ("[Content_Types].xml", content_types),
    ("_rels/.rels", root_rels),
    ("docProps/core.xml", core),
    ("docProps/app.xml", app),
    ("docMetadata/LabelInfo.xml", label_info),
    ("word/document.xml", document),
    ("word/_rels/document.xml.rels", doc_rels),
    ("word/numbering.xml", numbering),
    ("word/styles.xml", styles),
    ("word/settings.xml", settings),
    ("word/comments.xml", comments),
    ("word/media/image1.png", png),
]


def write_zip(path, entries, stored=()):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 3, 8, 20, 0))
            info.compress_type = zipfile.ZIP_STORED if name in stored else zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)


word_style = os.path.join(out_dir, "word-style.docx")
write_zip(word_style, parts, stored=("word/media/image1.png",))

# Damaged inputs.
data = open(word_style, "rb").read()
open(os.path.join(damaged_dir, "truncated.docx"), "wb").write(data[: len(data) // 2])
open(os.path.join(damaged_dir, "not-a-zip.docx"), "wb").write(b"This is plain text, not a document.\n")
write_zip(os.path.join(damaged_dir, "no-document.docx"),
          [(n, d) for n, d in parts if n != "word/document.xml"])
write_zip(os.path.join(damaged_dir, "bad-utf8.docx"),
          [(n, (d.replace("Meeting Notes</w:t>", "Caf\udce9</w:t>").encode("utf-8", "surrogateescape")
                if n == "word/document.xml" else d)) for n, d in parts])
with tempfile.TemporaryDirectory() as tmp:
    for name, d in parts:
        path = os.path.join(tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(d.encode("utf-8") if isinstance(d, str) else d)
    target = os.path.abspath(os.path.join(damaged_dir, "encrypted.docx"))
    if os.path.exists(target):
        os.remove(target)
    subprocess.run(["zip", "-q", "-X", "-P", "secret", target] + [n for n, _ in parts], cwd=tmp, check=True)
