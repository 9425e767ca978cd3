#!/usr/bin/env python3
"""Hostile inputs for fakturo_check, generated at test time and run under budgets.

    adversarial.py --list
    adversarial.py --case NAME --binary build/release/src/fakturo_check --workdir /tmp/x
                   [--sanitized]

Each case writes its input files into its own folder, runs the program once as a fresh process
and checks that:
  - the process ended by itself within the case's time (20 s; 150 s for the heavy cases, the
    invoices of the largest size the program reads, whose rule run alone may take its 90 s) and,
    in a normal build, within 3 GiB of resident memory (the address space bounded at twice that
    by prlimit: thread stacks and allocator arenas are reserved, not used); a sanitizer build
    gets four times the time and no memory bound, as its shadow memory needs a huge address
    space;
  - its exit status is one the program states (0 report, 1 unusable input, 2 usage or
    page-text error) and the one the case expects;
  - standard output is exactly one line holding one JSON document (a report object, or an
    error object with the keys "core" and "error");
  - nothing on standard error but lines of the failure hook, and no internal error;
  - what the case itself looks at (a refusal, a limit that was reported, no leaked file text).
The input files are removed afterwards; only a failing case keeps them.
"""

import argparse
import base64
import decimal
import json
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import time
import zlib

MIB = 1 << 20

# ---------------------------------------------------------------------------------------------
# Invoice texts

UBL_NS = ('xmlns:ubl="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2" '
          'xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2" '
          'xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2"')

UBL_HEAD = """<cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0</cbc:CustomizationID>
<cbc:ProfileID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</cbc:ProfileID>
<cbc:ID>R-2024-001</cbc:ID>
<cbc:IssueDate>2024-03-05</cbc:IssueDate>
<cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>
<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
<cbc:BuyerReference>04011000-12345-03</cbc:BuyerReference>
<cac:AccountingSupplierParty><cac:Party><cbc:EndpointID schemeID="EM">verkauf@example.de</cbc:EndpointID>
<cac:PostalAddress><cbc:StreetName>Hauptstr. 1</cbc:StreetName><cbc:CityName>Berlin</cbc:CityName><cbc:PostalZone>10115</cbc:PostalZone><cac:Country><cbc:IdentificationCode>DE</cbc:IdentificationCode></cac:Country></cac:PostalAddress>
<cac:PartyTaxScheme><cbc:CompanyID>DE123456789</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
<cac:PartyLegalEntity><cbc:RegistrationName>Verkauf GmbH</cbc:RegistrationName></cac:PartyLegalEntity>
<cac:Contact><cbc:Name>Anna Muster</cbc:Name><cbc:Telephone>+49 30 1234</cbc:Telephone><cbc:ElectronicMail>verkauf@example.de</cbc:ElectronicMail></cac:Contact></cac:Party></cac:AccountingSupplierParty>
<cac:AccountingCustomerParty><cac:Party><cbc:EndpointID schemeID="EM">einkauf@example.de</cbc:EndpointID>
<cac:PostalAddress><cbc:CityName>Hamburg</cbc:CityName><cbc:PostalZone>20095</cbc:PostalZone><cac:Country><cbc:IdentificationCode>DE</cbc:IdentificationCode></cac:Country></cac:PostalAddress>
<cac:PartyLegalEntity><cbc:RegistrationName>Einkauf AG</cbc:RegistrationName></cac:PartyLegalEntity></cac:Party></cac:AccountingCustomerParty>
<cac:PaymentMeans><cbc:PaymentMeansCode>58</cbc:PaymentMeansCode><cac:PayeeFinancialAccount><cbc:ID>DE75512108001245126199</cbc:ID></cac:PayeeFinancialAccount></cac:PaymentMeans>
"""


def ubl_line(i, extra=""):
    return ('<cac:InvoiceLine><cbc:ID>%d</cbc:ID><cbc:InvoicedQuantity unitCode="C62">1'
            '</cbc:InvoicedQuantity><cbc:LineExtensionAmount currencyID="EUR">1.00'
            '</cbc:LineExtensionAmount><cac:Item><cbc:Name>A</cbc:Name>%s'
            '<cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent>'
            '<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory>'
            '</cac:Item><cac:Price><cbc:PriceAmount currencyID="EUR">1.00</cbc:PriceAmount>'
            '</cac:Price></cac:InvoiceLine>' % (i, extra))


def ubl_totals(lines):
    net = "%d.00" % lines
    tax = "%.2f" % (lines * 0.19)
    gross = "%.2f" % (lines * 1.19)
    return ('<cac:TaxTotal><cbc:TaxAmount currencyID="EUR">%s</cbc:TaxAmount><cac:TaxSubtotal>'
            '<cbc:TaxableAmount currencyID="EUR">%s</cbc:TaxableAmount><cbc:TaxAmount '
            'currencyID="EUR">%s</cbc:TaxAmount><cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>'
            '19</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:TaxCategory>'
            '</cac:TaxSubtotal></cac:TaxTotal><cac:LegalMonetaryTotal><cbc:LineExtensionAmount '
            'currencyID="EUR">%s</cbc:LineExtensionAmount><cbc:TaxExclusiveAmount currencyID="EUR">'
            '%s</cbc:TaxExclusiveAmount><cbc:TaxInclusiveAmount currencyID="EUR">%s'
            '</cbc:TaxInclusiveAmount><cbc:PayableAmount currencyID="EUR">%s</cbc:PayableAmount>'
            '</cac:LegalMonetaryTotal>\n' % (tax, net, tax, net, net, gross, gross))


def ubl_invoice(lines=1, root_extra="", head_extra="", body=None, prolog=""):
    """A small XRechnung UBL invoice; `body` replaces the lines and totals when given."""
    if body is None:
        body = ubl_totals(lines) + "".join(ubl_line(i + 1) for i in range(lines))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n%s<ubl:Invoice %s%s>\n%s%s%s</ubl:Invoice>\n'
            % (prolog, UBL_NS, root_extra, UBL_HEAD, head_extra, body))


CII_NS = ('xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100" '
          'xmlns:ram="urn:un:unece:uncefact:data:standard:'
          'ReusableAggregateBusinessInformationEntity:100" '
          'xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100"')


def cii_line(line_id, parent=None):
    parent_text = "" if parent is None else "<ram:ParentLineID>%s</ram:ParentLineID>" % parent
    return ('<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument>'
            '<ram:LineID>%s</ram:LineID>%s</ram:AssociatedDocumentLineDocument>'
            '<ram:SpecifiedTradeProduct><ram:Name>A</ram:Name></ram:SpecifiedTradeProduct>'
            '<ram:SpecifiedLineTradeAgreement><ram:NetPriceProductTradePrice><ram:ChargeAmount>1'
            '</ram:ChargeAmount></ram:NetPriceProductTradePrice></ram:SpecifiedLineTradeAgreement>'
            '<ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode="C62">1'
            '</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery><ram:SpecifiedLineTradeSettlement>'
            '<ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>S'
            '</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent>'
            '</ram:ApplicableTradeTax><ram:SpecifiedTradeSettlementLineMonetarySummation>'
            '<ram:LineTotalAmount>1</ram:LineTotalAmount>'
            '</ram:SpecifiedTradeSettlementLineMonetarySummation></ram:SpecifiedLineTradeSettlement>'
            '</ram:IncludedSupplyChainTradeLineItem>' % (line_id, parent_text))


def cii_bare_line(line_id, parent):
    """A line item that holds nothing but its id and its parent's id."""
    return ('<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument>'
            '<ram:LineID>%s</ram:LineID><ram:ParentLineID>%s</ram:ParentLineID>'
            '</ram:AssociatedDocumentLineDocument></ram:IncludedSupplyChainTradeLineItem>'
            % (line_id, parent))


def cii_id_line(line_id):
    """A line item that holds nothing but its id."""
    return ('<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument>'
            '<ram:LineID>%s</ram:LineID></ram:AssociatedDocumentLineDocument>'
            '</ram:IncludedSupplyChainTradeLineItem>' % line_id)


def cii_invoice(line_items):
    """A small XRechnung CII invoice around the given line item texts."""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<rsm:CrossIndustryInvoice %s>'
            '<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter>'
            '<ram:ID>urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0</ram:ID>'
            '</ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>'
            '<rsm:ExchangedDocument><ram:ID>R-2024-002</ram:ID><ram:TypeCode>380</ram:TypeCode>'
            '<ram:IssueDateTime><udt:DateTimeString format="102">20240305</udt:DateTimeString>'
            '</ram:IssueDateTime></rsm:ExchangedDocument><rsm:SupplyChainTradeTransaction>\n'
            '%s\n<ram:ApplicableHeaderTradeAgreement><ram:BuyerReference>04011000-12345-03'
            '</ram:BuyerReference><ram:SellerTradeParty><ram:Name>Verkauf GmbH</ram:Name>'
            '<ram:PostalTradeAddress><ram:PostcodeCode>10115</ram:PostcodeCode><ram:CityName>Berlin'
            '</ram:CityName><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress>'
            '<ram:SpecifiedTaxRegistration><ram:ID schemeID="VA">DE123456789</ram:ID>'
            '</ram:SpecifiedTaxRegistration></ram:SellerTradeParty><ram:BuyerTradeParty><ram:Name>'
            'Einkauf AG</ram:Name></ram:BuyerTradeParty></ram:ApplicableHeaderTradeAgreement>'
            '<ram:ApplicableHeaderTradeDelivery/><ram:ApplicableHeaderTradeSettlement>'
            '<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>'
            '<ram:SpecifiedTradeSettlementHeaderMonetarySummation><ram:LineTotalAmount>1'
            '</ram:LineTotalAmount><ram:TaxBasisTotalAmount>1</ram:TaxBasisTotalAmount>'
            '<ram:GrandTotalAmount>1.19</ram:GrandTotalAmount><ram:DuePayableAmount>1.19'
            '</ram:DuePayableAmount></ram:SpecifiedTradeSettlementHeaderMonetarySummation>'
            '</ram:ApplicableHeaderTradeSettlement></rsm:SupplyChainTradeTransaction>'
            '</rsm:CrossIndustryInvoice>\n' % (CII_NS, line_items))


# ---------------------------------------------------------------------------------------------
# PDF files

class Pdf:
    """A PDF written object by object, with a classic cross-reference table."""

    def __init__(self):
        self.objects = {}

    def add(self, number, body):
        self.objects[number] = body if isinstance(body, bytes) else body.encode("latin-1")

    def stream(self, number, dictionary, data):
        self.add(number, b"<<" + dictionary.encode("latin-1") + b" /Length %d>>\nstream\n"
                 % len(data) + data + b"\nendstream")

    def bytes(self, root=1, trailer_extra=""):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = {}
        for number in sorted(self.objects):
            offsets[number] = len(out)
            out += b"%d 0 obj\n" % number + self.objects[number] + b"\nendobj\n"
        size = max(self.objects) + 1
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % size
        for number in range(1, size):
            if number in offsets:
                out += b"%010d 00000 n \n" % offsets[number]
            else:
                out += b"0000000000 65535 f \n"
        out += (b"trailer\n<</Size %d /Root %d 0 R%s>>\nstartxref\n%d\n%%%%EOF\n"
                % (size, root, trailer_extra.encode("latin-1"), xref))
        return bytes(out)


XMP = """<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"><pdfaid:part>3</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>
<rdf:Description rdf:about="" xmlns:fx="urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#"><fx:DocumentType>INVOICE</fx:DocumentType><fx:DocumentFileName>factur-x.xml</fx:DocumentFileName><fx:Version>1.0</fx:Version><fx:ConformanceLevel>XRECHNUNG</fx:ConformanceLevel></rdf:Description>
</rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>"""


def hybrid_pdf(xml_stream_dict, xml_stream_data, pages=None, xmp=None, extra_objects=()):
    """A one-page hybrid PDF whose factur-x.xml stream has the given dictionary and data.

    `pages` replaces the page tree objects 2 and 3; `extra_objects` are (number, body) pairs.
    """
    pdf = Pdf()
    pdf.add(1, "<</Type /Catalog /Pages 2 0 R /Metadata 4 0 R /Names <</EmbeddedFiles "
               "<</Names [(factur-x.xml) 5 0 R]>>>> /AF [5 0 R]>>")
    if pages is None:
        pdf.add(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>")
        pdf.add(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 7 0 R>>")
        pdf.stream(7, "", b"BT ET")
    else:
        for number, body in pages:
            pdf.add(number, body)
    xmp_dict, xmp_data = xmp if xmp is not None else ("/Type /Metadata /Subtype /XML",
                                                      XMP.encode("utf-8"))
    pdf.stream(4, xmp_dict, xmp_data)
    pdf.add(5, "<</Type /Filespec /F (factur-x.xml) /UF (factur-x.xml) /AFRelationship "
               "/Alternative /EF <</F 6 0 R /UF 6 0 R>>>>")
    pdf.stream(6, "/Type /EmbeddedFile /Subtype /text#2Fxml " + xml_stream_dict, xml_stream_data)
    for number, body in extra_objects:
        pdf.add(number, body)
    return pdf.bytes()


def deflate_zeros(count):
    """zlib data that inflates to `count` zero bytes, made without holding them."""
    z = zlib.compressobj(9)
    chunk = bytes(MIB)
    parts = []
    left = count
    while left > 0:
        n = min(left, MIB)
        parts.append(z.compress(chunk[:n]))
        left -= n
    parts.append(z.flush())
    return b"".join(parts)


# ---------------------------------------------------------------------------------------------
# The cases

def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
    return path


def sparse(folder, name, size, head=b""):
    """A file of `size` bytes: `head`, then zero bytes that take no disk space."""
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)
    return path


def billion_laughs():
    entities = ['<!ENTITY lol "lol">']
    for i in range(1, 10):
        entities.append('<!ENTITY lol%d "%s">' % (i, ("&lol%d;" % (i - 1) if i > 1 else "&lol;") * 10))
    return ubl_invoice(prolog="<!DOCTYPE ubl:Invoice [\n%s\n]>\n" % "\n".join(entities),
                       head_extra="<cbc:Note>&lol9;</cbc:Note>")


def quadratic_blowup():
    big = "A" * 100_000
    return ubl_invoice(prolog='<!DOCTYPE ubl:Invoice [<!ENTITY a "%s">]>\n' % big,
                       head_extra="<cbc:Note>%s</cbc:Note>" % ("&a;" * 50_000))


def external_entity():
    return ubl_invoice(prolog='<!DOCTYPE ubl:Invoice [<!ENTITY x SYSTEM "file:///etc/passwd">]>\n',
                       head_extra="<cbc:Note>&x;</cbc:Note>")


def parameter_entity():
    return ubl_invoice(prolog='<!DOCTYPE ubl:Invoice [<!ENTITY % p SYSTEM "file:///etc/passwd">'
                              ' %p;]>\n')


def external_subset():
    return ubl_invoice(prolog='<!DOCTYPE ubl:Invoice SYSTEM "file:///etc/passwd">\n')


def external_subset_public():
    return ubl_invoice(prolog='<!DOCTYPE ubl:Invoice PUBLIC "-//X//DTD X//EN" '
                              '"http://127.0.0.1:9/invoice.dtd">\n')


def undeclared_entity():
    return ubl_invoice(head_extra="<cbc:Note>&passwd;</cbc:Note>")


def deep_nesting(depth):
    return ubl_invoice(head_extra="<cbc:Note>" + "<a>" * depth + "</a>" * depth + "</cbc:Note>")


def deep_sub_lines(depth):
    # Sub-lines inside sub-lines: the readers walk these themselves.
    open_part = ("<cac:SubInvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode=\"C62\">1"
                 "</cbc:InvoicedQuantity>")
    body = ubl_totals(1) + ubl_line(1).replace(
        "</cac:InvoiceLine>", open_part * depth + "</cac:SubInvoiceLine>" * depth
        + "</cac:InvoiceLine>")
    return ubl_invoice(body=body)


def deep_cii(depth):
    items = "<ram:IncludedNote>" * depth + "</ram:IncludedNote>" * depth
    return cii_invoice(cii_line("1") + items)


def many_attributes(count):
    attrs = "".join(' a%d="%d"' % (i, i) for i in range(count))
    return ubl_invoice(head_extra="<cbc:Note%s>x</cbc:Note>" % attrs)


def many_namespaces(count):
    decls = "".join(' xmlns:p%d="urn:x:%d"' % (i, i) for i in range(count))
    return ubl_invoice(root_extra=decls)


def huge_attribute(size):
    return ubl_invoice(head_extra='<cbc:Note languageID="%s">x</cbc:Note>' % ("A" * size))


def huge_text(size):
    return ubl_invoice(head_extra="<cbc:Note>%s</cbc:Note>" % ("Lorem ipsum " * (size // 12)))


def parent_cycle():
    return cii_invoice(cii_line("1", "2") + cii_line("2", "3") + cii_line("3", "1")
                       + cii_line("4", "4"))


def parent_chain(count):
    items = [cii_line("1")]
    items += [cii_bare_line(i, i - 1) for i in range(2, count + 1)]
    return cii_invoice("".join(items))


def short_prefixes(text):
    """The same invoice with one-letter prefixes, so that more lines fit under 64 MiB."""
    return (text.replace("xmlns:cac=", "xmlns:a=").replace("xmlns:cbc=", "xmlns:b=")
            .replace("xmlns:ram=", "xmlns:r=").replace("cac:", "a:").replace("cbc:", "b:")
            .replace("ram:", "r:"))


def lines(count):
    line = ('<cac:InvoiceLine><cbc:ID>%d</cbc:ID><cbc:InvoicedQuantity unitCode="C62">1'
            '</cbc:InvoicedQuantity><cbc:LineExtensionAmount currencyID="EUR">1.00'
            '</cbc:LineExtensionAmount><cac:Item><cbc:Name>A</cbc:Name></cac:Item><cac:Price>'
            '<cbc:PriceAmount currencyID="EUR">1.00</cbc:PriceAmount></cac:Price></cac:InvoiceLine>')
    body = ubl_totals(count) + "".join(line % (i + 1) for i in range(count))
    return short_prefixes(ubl_invoice(body=body))


def cii_lines(count):
    line = ('<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>'
            '%d</ram:LineID></ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct>'
            '<ram:Name>A</ram:Name></ram:SpecifiedTradeProduct><ram:SpecifiedLineTradeSettlement>'
            '<ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>1'
            '</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>'
            '</ram:SpecifiedLineTradeSettlement></ram:IncludedSupplyChainTradeLineItem>')
    return short_prefixes(cii_invoice("".join(line % i for i in range(1, count + 1))))


def flate_bomb_pdf():
    bomb = deflate_zeros(1 << 30)
    return hybrid_pdf("/Filter /FlateDecode", bomb)


def double_flate_bomb_pdf():
    inner = deflate_zeros(1 << 30)
    outer = zlib.compress(inner, 9)
    return hybrid_pdf("/Filter [/FlateDecode /FlateDecode]", outer)


def xmp_bomb_pdf():
    xml = ubl_invoice().encode("utf-8")
    return hybrid_pdf("", xml, xmp=("/Type /Metadata /Subtype /XML /Filter /FlateDecode",
                                    deflate_zeros(256 * MIB)))


def embedded_billion_laughs_pdf():
    return hybrid_pdf("", billion_laughs().encode("utf-8"))


def page_tree_loop_pdf():
    # The page tree's only kid is the tree itself, and a page that names its own parent.
    pages = [(2, "<</Type /Pages /Kids [2 0 R 3 0 R 2 0 R] /Count 3>>"),
             (3, "<</Type /Pages /Parent 2 0 R /Kids [8 0 R 3 0 R] /Count 2>>"),
             (8, "<</Type /Page /Parent 3 0 R /Kids [2 0 R] /Contents 7 0 R>>"),
             (7, b"<</Length 5>>\nstream\nBT ET\nendstream")]
    return hybrid_pdf("", ubl_invoice().encode("utf-8"), pages=pages)


def kids_cycle_contents_pdf():
    # Kids that point back up the tree, one page object listed 20,000 times, and a content
    # array that names one stream 100,000 times.
    contents = " ".join(["7 0 R"] * 100_000)
    pages = [(2, "<</Type /Pages /Kids [9 0 R] /Count 1>>"),
             (9, "<</Type /Pages /Parent 2 0 R /Kids [%s 2 0 R 9 0 R] /Count 20000>>"
              % " ".join(["3 0 R"] * 20_000)),
             (3, "<</Type /Page /Parent 9 0 R /MediaBox [0 0 595 842] /Contents [%s]>>"
              % contents),
             (7, b"<</Length 5>>\nstream\nBT ET\nendstream")]
    return hybrid_pdf("", ubl_invoice().encode("utf-8"), pages=pages)


def name_tree_loop_pdf():
    pdf = Pdf()
    pdf.add(1, "<</Type /Catalog /Pages 2 0 R /Names <</EmbeddedFiles 10 0 R>>>>")
    pdf.add(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>")
    pdf.add(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842]>>")
    pdf.add(10, "<</Kids [11 0 R 10 0 R]>>")
    pdf.add(11, "<</Kids [10 0 R 11 0 R] /Names [(factur-x.xml) 5 0 R]>>")
    pdf.add(5, "<</Type /Filespec /F (factur-x.xml) /EF <</F 6 0 R>>>>")
    pdf.stream(6, "/Type /EmbeddedFile", ubl_invoice().encode("utf-8"))
    return pdf.bytes()


def deep_pdf_arrays_pdf():
    pdf = Pdf()
    pdf.add(1, "<</Type /Catalog /Pages 2 0 R /Deep %s>>" % ("[" * 100_000 + "]" * 100_000))
    pdf.add(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>")
    pdf.add(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842]>>")
    return pdf.bytes()


def many_files_pdf():
    pdf = Pdf()
    names = " ".join("(f%d.xml) 5 0 R" % i for i in range(20_000))
    pdf.add(1, "<</Type /Catalog /Pages 2 0 R /Names <</EmbeddedFiles <</Names [%s]>>>> /AF [%s]>>"
            % (names, " ".join(["5 0 R"] * 20_000)))
    pdf.add(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>")
    pdf.add(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842]>>")
    pdf.add(5, "<</Type /Filespec /F (factur-x.xml) /EF <</F 6 0 R>>>>")
    pdf.stream(6, "/Type /EmbeddedFile", ubl_invoice().encode("utf-8"))
    return pdf.bytes()


def no_xref_pdf():
    # No usable cross-reference table: the reader has to scan the file for objects.
    body = hybrid_pdf("", ubl_invoice().encode("utf-8"))
    return body[:body.rfind(b"xref")] + b"%%EOF\n"


def page_attachment_bombs_pdf(pages):
    """No embedded file of the document; every page carries a FileAttachment annotation whose
    file is one decompression bomb of 256 MiB, so that looking for an invoice there must stop at
    its own budget."""
    pdf = Pdf()
    pdf.add(1, "<</Type /Catalog /Pages 2 0 R>>")
    first = 10
    pdf.add(2, "<</Type /Pages /Kids [%s] /Count %d>>"
            % (" ".join("%d 0 R" % (first + i) for i in range(pages)), pages))
    for i in range(pages):
        pdf.add(first + i, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [<</Type "
                           "/Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS 5 0 R>>]>>")
    pdf.add(5, "<</Type /Filespec /UF (factur-x.xml) /EF <</F 6 0 R>>>>")
    pdf.stream(6, "/Type /EmbeddedFile /Filter /FlateDecode", deflate_zeros(256 * MIB))
    return pdf.bytes()


def direct_file_spec_pdf():
    """A hybrid whose file specification is written into the name tree and /AF directly."""
    pdf = Pdf()
    spec = ("<</Type /Filespec /F (factur-x.xml) /UF (factur-x.xml) /AFRelationship /Alternative "
            "/EF <</F 6 0 R>>>>")
    pdf.add(1, "<</Type /Catalog /Pages 2 0 R /Names <</EmbeddedFiles <</Names [(factur-x.xml) "
               "%s]>>>> /AF [%s]>>" % (spec, spec))
    pdf.add(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>")
    pdf.add(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842]>>")
    pdf.stream(6, "/Type /EmbeddedFile /Subtype /text#2Fxml", ubl_invoice().encode("utf-8"))
    return pdf.bytes()


def cut_short_pdf():
    body = hybrid_pdf("", ubl_invoice().encode("utf-8"))
    return body[:len(body) // 2]


def kind_is(kind):
    def check(out):
        return None if out.get("kind") == kind else "kind %r, not %r" % (out.get("kind"), kind)
    return check


def many_objects_pdf(count):
    """`count` empty dictionaries behind a classic cross-reference table."""
    out = bytearray(b"%PDF-1.7\n")
    offsets = [len(out)]
    out += b"1 0 obj\n<</Type /Catalog /Pages 2 0 R>>\nendobj\n"
    offsets.append(len(out))
    out += b"2 0 obj\n<</Type /Pages /Kids [] /Count 0>>\nendobj\n"
    for number in range(3, count + 3):
        offsets.append(len(out))
        out += b"%d 0 obj<<>>endobj\n" % number
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<</Size %d /Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (len(offsets) + 1, xref)
    return bytes(out)


def xref_stream_entries_pdf(count):
    """An xref stream of `count` two-byte entries, each an object at the catalog's offset."""
    out = bytearray(b"%PDF-1.7\n")
    out += b"1 0 obj\n<</Type /Catalog /Pages 2 0 R>>\nendobj\n"
    out += b"2 0 obj\n<</Type /Pages /Kids [] /Count 0>>\nendobj\n"
    data = b"\x00\x00" + b"\x01\x09" * (count - 1)
    xref = len(out)
    out += (b"3 0 obj\n<</Type /XRef /Size %d /W [1 1 0] /Root 1 0 R /Length %d>>\nstream\n"
            % (count, len(data)) + data + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref)
    return bytes(out)


def undeclared_elements(count, element):
    """An invoice followed by `count` elements the schema does not know (each not allowed
    where it stands, and undeclared), some 50 MB at the sizes used."""
    return ubl_invoice(body=ubl_totals(1) + ubl_line(1) + element * count)


def note_of_nodes(nodes):
    """An invoice whose note holds `nodes` nodes: empty elements, each followed by a text."""
    return ubl_invoice(head_extra="<cbc:Note>" + "<a/>x" * (nodes // 2) + "</cbc:Note>")


def pdf_checks_ran(out):
    ids = [r.get("id") for r in out.get("checks", [])]
    return None if "pdfa" in ids and "xsd" in ids else "checks missing: %s" % ids


def page_texts(count, size):
    page = "Rechnung R-2024-001 Summe 1,19 EUR " * (size // 35)
    return json.dumps([page] * count)


# A case: files to write, the arguments, the exit status, and what to check of the output.
# "files" returns {name: bytes or callable(folder, name)}; arguments name files by "{name}".
# ---------------------------------------------------------------------------------------------
# Large invoices made from real samples (the sample folder is given with --samples)

SAMPLES = None  # set from --samples

KOSIT_UBL = "xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml"
KOSIT_CII = "xml/cii/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_uncefact.xml"
CEN_CII = "xml/cii/cen-en16931/examples/CII_example1.xml"
CEN_UBL = "xml/ubl/cen-en16931/examples/ubl-tc434-example1.xml"


def sample(path):
    """A sample without the indentation between its elements, as most producers write it."""
    with open(os.path.join(SAMPLES, path), encoding="utf-8") as f:
        return re.sub(r">\s+<", "><", f.read())


def with_lines(text, element, index, count, line_id=None):
    """The sample with all its lines (elements `element`) replaced by `count` copies of its
    line number `index`; `line_id(copy, n)` gives each copy its own identifier."""
    open_tag, close_tag = "<%s>" % element, "</%s>" % element
    starts = []
    at = text.find(open_tag)
    while at >= 0:
        starts.append(at)
        at = text.find(open_tag, text.find(close_tag, at) + len(close_tag))
    ends = [text.find(close_tag, s) + len(close_tag) for s in starts]
    line = text[starts[index]:ends[index]]
    copies = "".join(line_id(line, n) if line_id else line for n in range(1, count + 1))
    return text[:starts[0]] + copies + text[ends[-1]:]


def fixed_totals(text, old, net, rate):
    """Writes the header sums of the KoSIT sample (net, tax, gross as `old` names them) for a
    net amount `net` at the VAT `rate` in percent."""
    cent = decimal.Decimal("0.01")
    tax = (net * rate / 100).quantize(cent, rounding=decimal.ROUND_HALF_UP)
    new = {"net": str(net), "tax": str(tax), "gross": str(net + tax)}
    for key in ("net", "tax", "gross"):
        text = text.replace(">%s<" % old[key], ">%s<" % new[key])
    return text


KOSIT_SUMS = {"net": "314.86", "tax": "22.04", "gross": "336.9"}


def kosit_ubl_lines(count):
    """KoSIT 01.01a UBL with its second line (26.07 at 7 %) repeated, the totals fixed: valid."""
    text = with_lines(sample(KOSIT_UBL), "cac:InvoiceLine", 1, count,
                      lambda line, n: line.replace("<cbc:ID>Porto + Versandkosten</cbc:ID>",
                                                   "<cbc:ID>%d</cbc:ID>" % n, 1))
    return fixed_totals(text, KOSIT_SUMS, decimal.Decimal("26.07") * count, 7)


def kosit_cii_lines(count):
    """The same in CII: KoSIT 01.01a CII with its second line repeated, the totals fixed."""
    text = with_lines(sample(KOSIT_CII), "ram:IncludedSupplyChainTradeLineItem", 1, count,
                      lambda line, n: line.replace("<ram:LineID>Porto + Versandkosten</ram:LineID>",
                                                   "<ram:LineID>%d</ram:LineID>" % n, 1))
    return fixed_totals(text, KOSIT_SUMS, decimal.Decimal("26.07") * count, 7)


def cen_cii_lines(count):
    """CEN example 1 (CII) with its first line repeated (the sums no longer add up)."""
    return with_lines(sample(CEN_CII), "ram:IncludedSupplyChainTradeLineItem", 0, count)


def schema_location_hints(pairs):
    """CEN example 1 (UBL) with `pairs` xsi:schemaLocation pairs on each of three elements."""
    text = sample(CEN_UBL)
    hints = " ".join("urn:example:invoice:extension:%d http://example.invalid/xsd/%d.xsd"
                     % (i, i) for i in range(pairs))
    attribute = ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="%s"'
    for tag in ("<cbc:CustomizationID", "<cbc:ID", "<cbc:IssueDate"):
        at = text.find(tag)
        text = text[:at + len(tag)] + attribute % hints + text[at + len(tag):]
    return text


# ---------------------------------------------------------------------------------------------
# Attachments of tens of megabytes: KoSIT 02.02a with its PDF replaced

KOSIT_UBL_ATTACHED = "xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/02.02a-INVOICE_ubl.xml"
KOSIT_CII_ATTACHED = ("xml/cii/kosit-xrechnung-testsuite/business-cases/standard/"
                      "02.02a-INVOICE_uncefact.xml")
ATTACHMENT_ELEMENTS = {KOSIT_UBL_ATTACHED: "EmbeddedDocumentBinaryObject",
                       KOSIT_CII_ATTACHED: "AttachmentBinaryObject"}


def with_attachment(path, size, line_break=None, spoiled=False):
    """The sample with its attachment replaced by `size` bytes that do not compress, as Base64
    in one line or in lines of 76 after `line_break`; `spoiled` puts a byte that is no Base64
    symbol 100 symbols before its end."""
    with open(os.path.join(SAMPLES, path), encoding="utf-8") as f:
        text = f.read()
    start = text.index(">", text.index(ATTACHMENT_ELEMENTS[path])) + 1
    end = text.index("<", start)
    data = base64.b64encode(random.Random(size).randbytes(size)).decode("ascii")
    if spoiled:
        data = data[:-100] + "*" + data[-99:]
    if line_break:
        data = line_break + line_break.join(data[i:i + 76] for i in range(0, len(data), 76)) \
            + line_break
    return text[:start] + data + text[end:]


def schema_row_fails(out):
    rows = [r for r in out["checks"] if r.get("id") == "xsd"]
    if not rows or rows[0].get("status") != "fail":
        return "schema row does not fail: %s" % (rows[0] if rows else "missing")
    return None


def case(name, files, args, status=0, check=None, seconds=20, heavy=False, large=False,
         memory=None):
    """A case of `seconds` wall-clock time at most. `heavy` cases are invoices of the largest
    size the program reads: their budget is the rule run's own limit of 90 s and some, ctest
    runs them one at a time, and sanitizer builds leave them out. `memory` (bytes) is the
    resident memory the run may use, 1 GiB for `large` cases and 3 GiB for the others unless
    given."""
    if heavy:
        seconds = max(seconds, 150)
    if memory is None:
        memory = 1024 * MIB if large else 3072 * MIB
    return {"name": name, "files": files, "args": args, "status": status, "check": check,
            "seconds": seconds, "heavy": heavy or large, "memory": memory}


def large(name, make, check=None):
    """A large invoice as utilities, telecoms and wholesalers send them: at most 10 s and
    1 GiB of resident memory, as a fresh process."""
    return case(name, {"a.xml": make}, ["{a.xml}"], check=both(is_report, check or is_report),
                seconds=10, large=True)


def xml_error_contains(*words):
    def check(out):
        text = json.dumps(out, ensure_ascii=False)
        missing = [w for w in words if w not in text]
        return "report lacks %s" % missing if missing else None
    return check


def error_contains(word):
    def check(out):
        return None if word in out.get("error", "") else "error object lacks %r" % word
    return check


def no_file_leak(out):
    return "the report shows /etc/passwd" if "root:x:0:0" in json.dumps(out) else None


def is_report(out):
    return None if "findings" in out and "report" in out else "not a report object"


def both(*checks):
    def check(out):
        for c in checks:
            problem = c(out)
            if problem:
                return problem
        return None
    return check


def schema_row_ok(out):
    rows = [r for r in out["checks"] if r.get("id") == "xsd"]
    if not rows or rows[0].get("status") != "ok":
        return "schema row not ok: %s" % (rows[0] if rows else "missing")
    return None


def fifo(folder, name):
    path = os.path.join(folder, name)
    os.mkfifo(path)
    return path


CASES = [
    case("billion_laughs", {"a.xml": billion_laughs}, ["{a.xml}"],
         check=both(is_report, xml_error_contains("DTD"))),
    case("quadratic_blowup", {"a.xml": quadratic_blowup}, ["{a.xml}"], check=is_report),
    case("external_entity", {"a.xml": external_entity}, ["{a.xml}"],
         check=both(is_report, no_file_leak)),
    case("parameter_entity", {"a.xml": parameter_entity}, ["{a.xml}"],
         check=both(is_report, no_file_leak)),
    case("external_subset", {"a.xml": external_subset}, ["{a.xml}"],
         check=both(is_report, no_file_leak)),
    case("external_subset_public", {"a.xml": external_subset_public}, ["{a.xml}"],
         check=is_report),
    case("undeclared_entity", {"a.xml": undeclared_entity}, ["{a.xml}"], check=is_report),
    case("nesting_1m", {"a.xml": lambda: deep_nesting(1_000_000)}, ["{a.xml}"], check=is_report, heavy=True),
    case("sub_lines_100k", {"a.xml": lambda: deep_sub_lines(100_000)}, ["{a.xml}"],
         check=is_report),
    case("cii_nesting_1m", {"a.xml": lambda: deep_cii(1_000_000)}, ["{a.xml}"], check=is_report, heavy=True),
    case("attributes_100k", {"a.xml": lambda: many_attributes(100_000)}, ["{a.xml}"],
         check=is_report),
    case("namespaces_100k", {"a.xml": lambda: many_namespaces(100_000)}, ["{a.xml}"],
         check=is_report),
    case("attribute_60m", {"a.xml": lambda: huge_attribute(60 * MIB)}, ["{a.xml}"],
         check=is_report, heavy=True),
    case("text_60m", {"a.xml": lambda: huge_text(60 * MIB)}, ["{a.xml}"], check=is_report, heavy=True),
    case("xml_over_64m", {"a.xml": lambda: huge_text(65 * MIB)}, ["{a.xml}"],
         check=both(is_report, xml_error_contains("zu groß")), heavy=True),
    case("parent_line_cycle", {"a.xml": parent_cycle}, ["{a.xml}"], check=is_report),
    case("parent_line_chain_300k", {"a.xml": lambda: parent_chain(300_000)}, ["{a.xml}"],
         check=is_report, heavy=True),
    case("parent_line_chain_1m", {"a.xml": lambda: parent_chain(1_000_000)}, ["{a.xml}"],
         check=is_report, heavy=True),
    case("lines_200k", {"a.xml": lambda: lines(200_000)}, ["{a.xml}"], check=is_report, heavy=True),
    case("cii_lines_140k", {"a.xml": lambda: cii_lines(140_000)}, ["{a.xml}"], check=is_report, heavy=True),
    case("flate_bomb", {"a.pdf": flate_bomb_pdf}, ["{a.pdf}"], check=is_report),
    case("double_flate_bomb", {"a.pdf": double_flate_bomb_pdf}, ["{a.pdf}"], check=is_report),
    case("xmp_bomb", {"a.pdf": xmp_bomb_pdf}, ["{a.pdf}"], check=is_report),
    case("embedded_billion_laughs", {"a.pdf": embedded_billion_laughs_pdf}, ["{a.pdf}"],
         check=is_report),
    case("page_tree_loop", {"a.pdf": page_tree_loop_pdf}, ["{a.pdf}"], check=is_report),
    case("kids_cycle_repeated_contents", {"a.pdf": kids_cycle_contents_pdf}, ["{a.pdf}"],
         check=is_report),
    case("name_tree_loop", {"a.pdf": name_tree_loop_pdf}, ["{a.pdf}"], check=is_report),
    case("pdf_nesting_100k", {"a.pdf": deep_pdf_arrays_pdf}, ["{a.pdf}"], check=is_report),
    case("pdf_20k_file_specs", {"a.pdf": many_files_pdf}, ["{a.pdf}"], check=is_report),
    case("pdf_without_xref", {"a.pdf": no_xref_pdf}, ["{a.pdf}"], check=is_report),
    case("pdf_2m_empty_dictionaries", {"a.pdf": lambda: many_objects_pdf(2_000_000)}, ["{a.pdf}"],
         check=both(is_report, xml_error_contains("mehr als 1.000.000 Objekte"))),
    case("pdf_xref_stream_40m_entries", {"a.pdf": lambda: xref_stream_entries_pdf(40_000_000)},
         ["{a.pdf}"], check=both(is_report, xml_error_contains("mehr als 1.000.000 Objekte"))),
    case("file_256m", {"a.xml": lambda folder, name: sparse(folder, name, 256 * MIB, b"<a>")},
         ["{a.xml}"], check=both(is_report, xml_error_contains("zu groß")), heavy=True),
    case("pdf_256m", {"a.pdf": lambda folder, name: sparse(
        folder, name, 256 * MIB, hybrid_pdf("", ubl_invoice().encode("utf-8")))},
        ["{a.pdf}"], check=is_report, heavy=True),
    case("file_over_256m", {"a.xml": lambda folder, name: sparse(folder, name, 256 * MIB + 1)},
         ["{a.xml}"], status=1, check=error_contains("zu groß (256 MB)")),
    case("pages_fifo", {"a.xml": lambda: ubl_invoice(), "p.json": fifo},
         ["--pages", "{p.json}", "{a.xml}"], status=2, check=error_contains("Seitentexte")),
    case("pages_dev_zero", {"a.xml": lambda: ubl_invoice()},
         ["--pages", "/dev/zero", "{a.xml}"], status=2, check=error_contains("Seitentexte")),
    case("input_fifo", {"a.xml": fifo}, ["{a.xml}"], status=1, check=error_contains("keine Datei")),
    case("input_dev_zero", {}, ["/dev/zero"], status=1, check=error_contains("keine Datei")),
    case("pages_500_of_400k", {"a.pdf": lambda: hybrid_pdf("", ubl_invoice(lines=500).encode()),
                               "p.json": lambda: page_texts(600, 400_000)},
         ["--pages", "{p.json}", "{a.pdf}"], check=is_report, heavy=True),
    large("cen_cii_lines_15k", lambda: cen_cii_lines(15_000)),
    large("cen_cii_lines_30k", lambda: cen_cii_lines(30_000)),
    large("cen_cii_lines_60k", lambda: cen_cii_lines(60_000)),
    large("cii_short_lines_300k", lambda: short_prefixes(
        cii_invoice("".join(cii_id_line(i) for i in range(1, 300_001))))),
    large("cii_short_lines_chain_300k", lambda: short_prefixes(parent_chain(300_000))),
    large("schema_location_hints_40k", lambda: schema_location_hints(40_000)),
    large("kosit_ubl_lines_100k", lambda: kosit_ubl_lines(100_000), check=schema_row_ok),
    large("kosit_cii_lines_50k", lambda: kosit_cii_lines(50_000), check=schema_row_ok),
    # Failures said as they are: an invoice XML hanging on pages, a direct file specification,
    # a PDF cut short.
    case("pdf_page_attachment_bombs", {"a.pdf": lambda: page_attachment_bombs_pdf(600)},
         ["{a.pdf}"], check=both(is_report, xml_error_contains("HYB-01"))),
    case("pdf_direct_file_spec", {"a.pdf": direct_file_spec_pdf}, ["{a.pdf}"],
         check=both(is_report, kind_is("zugferd"))),
    case("pdf_cut_short", {"a.pdf": cut_short_pdf}, ["{a.pdf}"],
         check=both(is_report, xml_error_contains("PDF-Datei nicht lesbar",
                                                  "beschädigt oder unvollständig"))),
    # Attachments of 60 MB of Base64 (45 MB decoded, as much as the XML limit of 64 MiB leaves),
    # in one line and wrapped as mail tools write it; one spoiled near its end; one of 60 MB
    # decoded, whose 80 MB of Base64 pass the XML limit.
    large("attachment_ubl_60m_base64", lambda: with_attachment(KOSIT_UBL_ATTACHED, 45_000_000),
          check=schema_row_ok),
    large("attachment_ubl_60m_base64_crlf_lines",
          lambda: with_attachment(KOSIT_UBL_ATTACHED, 45_000_000, "\r\n"), check=schema_row_ok),
    large("attachment_cii_60m_base64", lambda: with_attachment(KOSIT_CII_ATTACHED, 45_000_000),
          check=schema_row_ok),
    large("attachment_cii_60m_base64_lf_lines",
          lambda: with_attachment(KOSIT_CII_ATTACHED, 45_000_000, "\n"), check=schema_row_ok),
    large("attachment_60m_base64_spoiled_near_end",
          lambda: with_attachment(KOSIT_UBL_ATTACHED, 45_000_000, "\n", spoiled=True),
          check=both(schema_row_fails, xml_error_contains("Base64-Inhalt ist nicht dekodierbar"))),
    large("attachment_60m_over_the_xml_limit",
          lambda: with_attachment(KOSIT_UBL_ATTACHED, 60_000_000),
          check=xml_error_contains("zu groß")),
] + [
    # Millions of schema violations, counted past the listed ones at little cost each; a text
    # past the parse's node limit, refused without the schema check running to its end; a PDF
    # just under the object limit, whose objects are not all resolved (5 s and 512 MiB). Each
    # within 10 s and 1 GiB, as a fresh process; the empty elements are all the context of a
    # rule on empty elements, held as node ids.
    large("schema_violations_6m", lambda: undeclared_elements(6_200_000, "<x>1</x>"),
          check=xml_error_contains("Weitere 6199950 Schemaverstöße")),
    large("schema_violations_9_9m_empty", lambda: undeclared_elements(9_900_000, "<xy/>"),
          check=xml_error_contains("Weitere 9899950 Schemaverstöße")),
    large("nodes_past_the_limit", lambda: note_of_nodes(20_000_010),
          check=xml_error_contains("more than 20000000 nodes")),
    case("pdf_objects_near_the_limit", {"a.pdf": lambda: hybrid_pdf(
        "", ubl_invoice().encode("utf-8"), extra_objects=[(n, "<<>>") for n in range(8, 1_000_000)])},
        ["{a.pdf}"], check=both(is_report, pdf_checks_ran), seconds=5, large=True,
        memory=512 * MIB),
]


# ---------------------------------------------------------------------------------------------
# One huge value that the report would quote in many places (messages, hints, check rows, file
# entries, the attachment list, the text report): each text quotes only its beginning, the
# invoice data alone holds it whole. At most 10 s and 1 GiB, as a fresh process.

def ubl_with_head(old, new):
    """The small UBL invoice with one element of its head written anew."""
    text = ubl_invoice()
    assert old in text
    return text.replace(old, new)


def attachment_named_pdf(name):
    """A hybrid PDF whose invoice XML is embedded under `name` (in the name tree and in /F)."""
    pdf = Pdf()
    pdf.add(1, "<</Type /Catalog /Pages 2 0 R /Metadata 4 0 R /Names <</EmbeddedFiles "
               "<</Names [(%s) 5 0 R]>>>> /AF [5 0 R]>>" % name)
    pdf.add(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>")
    pdf.add(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 7 0 R>>")
    pdf.stream(7, "", b"BT ET")
    pdf.stream(4, "/Type /Metadata /Subtype /XML", XMP.encode("utf-8"))
    pdf.add(5, "<</Type /Filespec /F (%s) /AFRelationship /Alternative /EF <</F 6 0 R>>>>"
            % name)
    pdf.stream(6, "/Type /EmbeddedFile /Subtype /text#2Fxml", ubl_invoice().encode("utf-8"))
    return pdf.bytes()


def quoted_in_part(letter, size, invoice_key=None):
    """The value (`size` times `letter`) whole only in the invoice data (under `invoice_key`;
    nowhere without one), a text quoting its beginning, and at most 1 MiB of output besides."""
    def check(out):
        value = letter * size
        text = json.dumps(out, ensure_ascii=False)
        whole = text.count(value)
        if whole != (1 if invoice_key else 0):
            return "the value stands whole %d times in the report" % whole
        if invoice_key and (out.get("invoice") or {}).get(invoice_key) != value:
            return "the invoice data lacks the value under %r" % invoice_key
        if letter + "\u2026" not in text:
            return "no text quotes the beginning of the value"
        rest = len(text.encode("utf-8")) - whole * size
        return "%d bytes of output besides the value" % rest if rest > MIB else None
    return check


def echoed(name, file_name, make, letter, size, invoice_key=None):
    """The input `make(value)` around a value of `size` times `letter`."""
    return case(name, {file_name: lambda: make(letter * size)}, ["{%s}" % file_name],
                check=both(is_report, quoted_in_part(letter, size, invoice_key)), seconds=10,
                large=True)


CASES += [
    echoed("echoed_issue_date_60m", "a.xml",
           lambda v: ubl_with_head("<cbc:IssueDate>2024-03-05</cbc:IssueDate>",
                                   "<cbc:IssueDate>%s</cbc:IssueDate>" % v),
           "2", 60 * MIB, "issueDate"),
    echoed("echoed_type_code_60m", "a.xml",
           lambda v: ubl_with_head("<cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>",
                                   "<cbc:InvoiceTypeCode>%s</cbc:InvoiceTypeCode>" % v),
           "2", 60 * MIB, "typeCode"),
    echoed("echoed_root_name_60m", "a.xml",
           lambda v: '<?xml version="1.0" encoding="UTF-8"?>\n<%s xmlns="urn:x"/>\n' % v,
           "R", 60 * MIB),
    echoed("echoed_namespace_60m", "a.xml",
           lambda v: '<?xml version="1.0" encoding="UTF-8"?>\n<Invoice xmlns="urn:%s"/>\n' % v,
           "R", 60 * MIB),
    echoed("echoed_attachment_name_30m", "a.pdf", lambda v: attachment_named_pdf(v + ".xml"),
           "n", 30 * MIB),
    echoed("echoed_element_name_60m", "a.xml",
           lambda v: ubl_with_head("<cbc:DocumentCurrencyCode>",
                                   "<cbc:%s/><cbc:DocumentCurrencyCode>" % v),
           "R", 60 * MIB),
]


# ---------------------------------------------------------------------------------------------
# Repeated elements that the published rules compare with each other, and lines nested in
# lines: the rules' work was quadratic in their number. Each case has the budget of a large
# invoice (10 s, 1 GiB); those of more than 10 MB are left out of sanitizer builds.

def vat_breakdown_ubl(rate, amount):
    tax = (decimal.Decimal(amount) * decimal.Decimal(rate) / 100).quantize(
        decimal.Decimal("0.01"), rounding=decimal.ROUND_HALF_UP)
    return ('<cac:TaxSubtotal><cbc:TaxableAmount currencyID="EUR">%s</cbc:TaxableAmount>'
            '<cbc:TaxAmount currencyID="EUR">%s</cbc:TaxAmount><cac:TaxCategory><cbc:ID>S</cbc:ID>'
            '<cbc:Percent>%s</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>'
            '</cac:TaxCategory></cac:TaxSubtotal>' % (amount, tax, rate)), tax


def distinct_rates(count):
    """`count` VAT rates of category S, all different: 0.001, 0.002, ..."""
    return ["%d.%03d" % (i // 1000, i % 1000) for i in range(1, count + 1)]


def ubl_vat_rates(count):
    """A UBL invoice of `count` lines, each at a VAT rate of its own, and a VAT breakdown per
    rate: every breakdown's sum runs over the lines of its rate."""
    breakdowns, lines, total_tax = [], [], decimal.Decimal(0)
    for i, rate in enumerate(distinct_rates(count)):
        text, tax = vat_breakdown_ubl(rate, "1.00")
        breakdowns.append(text)
        total_tax += tax
        lines.append(ubl_line(i + 1).replace("<cbc:Percent>19</cbc:Percent>",
                                             "<cbc:Percent>%s</cbc:Percent>" % rate))
    body = ('<cac:TaxTotal><cbc:TaxAmount currencyID="EUR">%s</cbc:TaxAmount>%s</cac:TaxTotal>'
            '<cac:LegalMonetaryTotal><cbc:LineExtensionAmount currencyID="EUR">%d.00'
            '</cbc:LineExtensionAmount><cbc:TaxExclusiveAmount currencyID="EUR">%d.00'
            '</cbc:TaxExclusiveAmount><cbc:TaxInclusiveAmount currencyID="EUR">%s'
            '</cbc:TaxInclusiveAmount><cbc:PayableAmount currencyID="EUR">%s</cbc:PayableAmount>'
            '</cac:LegalMonetaryTotal>\n%s'
            % (total_tax, "".join(breakdowns), count, count, count + total_tax, count + total_tax,
               "".join(lines)))
    return ubl_invoice(body=body)


def cii_vat_rates(count):
    """The same in CII: a line and a header VAT breakdown per rate."""
    lines, taxes = [], []
    for i, rate in enumerate(distinct_rates(count)):
        lines.append(cii_line(str(i + 1)).replace(
            "<ram:RateApplicablePercent>19</ram:RateApplicablePercent>",
            "<ram:RateApplicablePercent>%s</ram:RateApplicablePercent>" % rate))
        tax = (decimal.Decimal(rate) / 100).quantize(decimal.Decimal("0.01"),
                                                      rounding=decimal.ROUND_HALF_UP)
        taxes.append('<ram:ApplicableTradeTax><ram:CalculatedAmount>%s</ram:CalculatedAmount>'
                     '<ram:TypeCode>VAT</ram:TypeCode><ram:BasisAmount>1</ram:BasisAmount>'
                     '<ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>%s'
                     '</ram:RateApplicablePercent></ram:ApplicableTradeTax>' % (tax, rate))
    return cii_invoice("".join(lines)).replace(
        "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>",
        "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>" + "".join(taxes), 1)


def ubl_attachments(count, name=None):
    """`count` attachments, all named `name` (each its own name when None)."""
    refs = "".join('<cac:AdditionalDocumentReference><cbc:ID>%d</cbc:ID><cac:Attachment>'
                   '<cbc:EmbeddedDocumentBinaryObject mimeCode="application/pdf" filename="%s">'
                   'QQ==</cbc:EmbeddedDocumentBinaryObject></cac:Attachment>'
                   '</cac:AdditionalDocumentReference>' % (i, name or "a%d.pdf" % i)
                   for i in range(count))
    return ubl_invoice(head_extra=refs)


def cii_attachments(count, name=None):
    refs = "".join('<ram:AdditionalReferencedDocument><ram:IssuerAssignedID>%d'
                   '</ram:IssuerAssignedID><ram:TypeCode>916</ram:TypeCode>'
                   '<ram:AttachmentBinaryObject mimeCode="application/pdf" filename="%s">QQ=='
                   '</ram:AttachmentBinaryObject></ram:AdditionalReferencedDocument>'
                   % (i, name or "a%d.pdf" % i) for i in range(count))
    return cii_invoice(cii_line("1")).replace(
        "</ram:BuyerTradeParty>", "</ram:BuyerTradeParty>" + refs, 1)


def payment_means(count):
    """`count` payment means of one code (the head has the first)."""
    means = ('<cac:PaymentMeans><cbc:PaymentMeansCode>58</cbc:PaymentMeansCode>'
             '<cac:PayeeFinancialAccount><cbc:ID>DE75512108001245126199</cbc:ID>'
             '</cac:PayeeFinancialAccount></cac:PaymentMeans>\n')
    return ubl_invoice(head_extra=means * (count - 1))


def nested_lines(depth):
    """Invoice lines inside each other, `depth` deep (schema-invalid)."""
    line = ubl_line(1)
    end = "</cac:InvoiceLine>"
    return ubl_invoice(body=ubl_totals(1) + line[:-len(end)] * depth + end * depth)


def rules_completed(out):
    """The official rules ran to their end (no time limit met)."""
    late = [f for f in out["findings"] if f.get("rule") == "SCHEMATRON"]
    return "the rule run did not complete: %s" % late[0]["message"] if late else None


def reports_rule(rule, expected=True):
    def check(out):
        found = any(f.get("rule") == rule for f in out["findings"])
        if found == expected:
            return None
        return "%s %s" % (rule, "missing" if expected else "reported")
    return check


def repeated(name, make, *checks, sanitized=True):
    """10 s and 1 GiB; `sanitized=False`: too large for a sanitizer build."""
    check = both(is_report, rules_completed, *checks)
    if not sanitized:
        return large(name, make, check=check)
    return case(name, {"a.xml": make}, ["{a.xml}"], check=check, seconds=10, memory=1024 * MIB)


REPEATED_ELEMENTS = [
    repeated("ubl_vat_rates_20k", lambda: ubl_vat_rates(20_000), reports_rule("BR-S-08", False),
             sanitized=False),
    repeated("cii_vat_rates_20k", lambda: cii_vat_rates(20_000), reports_rule("BR-S-08", False),
             sanitized=False),
    repeated("ubl_same_attachment_names_200k", lambda: ubl_attachments(200_000, "a.pdf"),
             reports_rule("BR-DE-22"), sanitized=False),
    repeated("cii_attachments_20k", lambda: cii_attachments(20_000),
             reports_rule("BR-DE-22", False)),
    repeated("payment_means_20k", lambda: payment_means(20_000),
             reports_rule("UBL-SR-47", False)),
    repeated("nested_lines_10k", lambda: nested_lines(10_000)),
    repeated("nested_lines_30k", lambda: nested_lines(30_000), sanitized=False),
    repeated("nested_lines_100k", lambda: nested_lines(100_000), sanitized=False),
]

CASES += REPEATED_ELEMENTS


# ---------------------------------------------------------------------------------------------
# Lines whose VAT category the whole-document rules look up, one query after the other, in an
# index that the queries share: each line of a category of its own, and rates that are no
# number on every line (the index then keeps an error per line and serves only the query that
# built it). 10 s and 1 GiB each.

def kosit_ubl_line_categories(count):
    """KoSIT 01.01a UBL with `count` lines, line n of VAT category "C<n>"."""
    text = kosit_ubl_lines(count)
    parts = text.split("<cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID>")
    return "".join(part + ("<cac:ClassifiedTaxCategory><cbc:ID>C%d</cbc:ID>" % n
                           if n < len(parts) else "") for n, part in enumerate(parts, 1))


def kosit_ubl_unreadable_rates(count):
    """KoSIT 01.01a UBL with `count` lines whose VAT rate is "x"."""
    return kosit_ubl_lines(count).replace("<cbc:Percent>7</cbc:Percent><cac:TaxScheme>",
                                          "<cbc:Percent>x</cbc:Percent><cac:TaxScheme>")


SHARED_LOOKUPS = [
    repeated("ubl_line_categories_10k", lambda: kosit_ubl_line_categories(10_000),
             reports_rule("BR-CL-18")),
    repeated("ubl_unreadable_rates_10k", lambda: kosit_ubl_unreadable_rates(10_000),
             reports_rule("BR-S-05")),
]

CASES += SHARED_LOOKUPS


# ---------------------------------------------------------------------------------------------
# Running one case

def run_case(c, binary, workdir, sanitized):
    folder = os.path.join(workdir, c["name"])
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    paths = {}
    started = time.monotonic()
    for name, make in c["files"].items():
        arity = make.__code__.co_argcount
        paths[name] = make(folder, name) if arity == 2 else write(folder, name, make())
    generated = time.monotonic() - started
    args = [paths[a[1:-1]] if a.startswith("{") else a for a in c["args"]]

    seconds = c["seconds"] * (4 if sanitized else 1)
    # Resident memory the run may use; the address space is bounded at twice that (thread
    # stacks and allocator arenas are reserved, not used).
    memory = c["memory"]
    command = [binary, "--json"] + args
    if not sanitized:
        command = ["prlimit", "--as=%d" % (2 * memory), "--"] + command
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")

    # A run past its budget is run once more: on a shared machine the same program takes half
    # as long again at times (seen: 8.1 and 12.7 s one after the other). A program that is
    # slow misses the budget both times.
    missed = []
    for _ in range(2):
        started = time.monotonic()
        proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, env=env, start_new_session=True)
        try:
            stdout, stderr = proc.communicate(timeout=seconds)
            timed_out = False
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            stdout, stderr = proc.communicate()
            timed_out = True
        elapsed = time.monotonic() - started
        if not timed_out:
            break
        missed.append(elapsed)
    if missed and not timed_out:
        print("%s: past the budget of %d s once (%.2f s), within it on the second run"
              % (c["name"], seconds, missed[0]))
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024

    problems = []
    if timed_out:
        problems.append("no end within %d s" % seconds)
    elif proc.returncode < 0:
        problems.append("ended by signal %d" % -proc.returncode)
    elif proc.returncode != c["status"]:
        problems.append("exit status %d, expected %d" % (proc.returncode, c["status"]))
    if not sanitized and peak > memory:
        problems.append("peak memory %d MiB, more than %d MiB" % (peak // MIB, memory // MIB))
    text = stdout.decode("utf-8", "replace")
    document = None
    if not timed_out:
        if not text.endswith("\n") or text.count("\n") != 1:
            problems.append("standard output is not exactly one line")
        try:
            document = json.loads(text)
        except ValueError as e:
            problems.append("standard output is not one JSON document: %s" % e)
    if isinstance(document, dict):
        if "error" in document and set(document) != {"core", "error"}:
            problems.append("error object with other keys: %s" % sorted(document))
        if "Interner Fehler" in text:
            problems.append("internal error: %s" % stderr.decode("utf-8", "replace")[:2000])
        elif c["check"]:
            problem = c["check"](document)
            if problem:
                problems.append(problem)
    elif document is not None:
        problems.append("standard output is no JSON object")
    errors = stderr.decode("utf-8", "replace")
    if any(not line.startswith("fakturo_check: ") for line in errors.splitlines()):
        problems.append("more than the failure hook on standard error")

    print("%s: status %s, %.2f s (inputs made in %.2f s), peak %d MiB, %d bytes of output"
          % (c["name"], proc.returncode, elapsed, generated, peak // MIB, len(stdout)))
    if problems:
        print("FAILED: " + "; ".join(problems))
        if errors:
            print("standard error:\n" + errors[:6000])
        print("inputs kept in " + folder)
        return 1
    shutil.rmtree(folder, ignore_errors=True)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", action="store_true",
                        help="print the case names (with --sanitized: the light ones)")
    parser.add_argument("--list-heavy", action="store_true", help="print the heavy case names")
    parser.add_argument("--case", help="run this case")
    parser.add_argument("--binary", help="the fakturo_check program")
    parser.add_argument("--workdir", help="folder for the generated inputs")
    parser.add_argument("--samples", help="the shared sample folder, for the large invoices")
    parser.add_argument("--sanitized", action="store_true",
                        help="the program is a sanitizer build: memory by peak, more time")
    options = parser.parse_args()
    if options.list:
        print(";".join(c["name"] for c in CASES if options.sanitized is False or not c["heavy"]))
        return 0
    if options.list_heavy:
        print(";".join(c["name"] for c in CASES if c["heavy"]))
        return 0
    global SAMPLES
    SAMPLES = options.samples
    chosen = [c for c in CASES if c["name"] == options.case]
    if not chosen or not options.binary or not options.workdir:
        parser.error("--case NAME, --binary and --workdir are needed")
    return run_case(chosen[0], options.binary, options.workdir, options.sanitized)


if __name__ == "__main__":
    sys.exit(main())
