// The byte layer of the .xls writer: BIFF8 record types and little-endian puts (private to it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellum::xls {

// Record types, named as in the format's documentation.
enum RecordType : std::uint16_t {
  rtBOF = 0x0809,
  rtEOF = 0x000A,
  rtCODEPAGE = 0x0042,
  rtWINDOW1 = 0x003D,
  rtDATEMODE = 0x0022,
  rtFONT = 0x0031,
  rtXF = 0x00E0,
  rtSTYLE = 0x0293,
  rtBOUNDSHEET = 0x0085,
  rtSUPBOOK = 0x01AE,
  rtEXTERNSHEET = 0x0017,
  rtNAME = 0x0018,
  rtSST = 0x00FC,
  // Carries on an SST whose data has reached 8224 bytes; SstWriter switches to this type after its
  // first full record.
  rtCONTINUE = 0x003C,
  rtEXTSST = 0x00FF,
  rtDEFAULTROWHEIGHT = 0x0225,
  rtDEFCOLWIDTH = 0x0055,
  rtCOLINFO = 0x007D,
  rtAUTOFILTERINFO = 0x009D,
  rtDIMENSIONS = 0x0200,
  rtROW = 0x0208,
  // Holds an index into the shared string table, not the text itself.
  rtLABELSST = 0x00FD,
  rtNUMBER = 0x0203,
  rtWINDOW2 = 0x023E,
  rtSELECTION = 0x001D,
  rtINTERFACEHDR = 0x00E1,
  rtMMS = 0x00C1,
  rtINTERFACEEND = 0x00E2,
  rtWRITEACCESS = 0x005C,
  rtDSF = 0x0161,
  rtRRTABID = 0x013D,
  rtWINPROTECT = 0x0019,
  rtPROTECT = 0x0012,
  rtPASSWORD = 0x0013,
  rtPROT4REV = 0x01AF,
  rtPROT4REVPASS = 0x01BC,
  rtBACKUP = 0x0040,
  rtHIDEOBJ = 0x008D,
  rtCALCPRECISION = 0x000E,
  rtREFRESHALL = 0x01B7,
  rtBOOKBOOL = 0x00DA,
  rtFORMAT = 0x041E,
  rtUSESELFS = 0x0160,
  rtCOUNTRY = 0x008C,
  rtCALCMODE = 0x000D,
  rtCALCCOUNT = 0x000C,
  rtCALCREFMODE = 0x000F,
  rtCALCITER = 0x0011,
  rtCALCDELTA = 0x0010,
  rtCALCSAVERECALC = 0x005F,
  rtPRINTROWCOL = 0x002A,
  rtPRINTGRID = 0x002B,
  rtGRIDSET = 0x0082,
  rtGUTS = 0x0080,
  rtWSBOOL = 0x0081,
  rtHEADER = 0x0014,
  rtFOOTER = 0x0015,
  rtHCENTER = 0x0083,
  rtVCENTER = 0x0084,
  rtMSODRAWINGGROUP = 0x00EB,
  rtMSODRAWING = 0x00EC,
  rtOBJ = 0x005D,
};

// The mask drops everything above the low byte, which Put16 relies on when it passes its whole
// value.
inline void Put8(std::string& s, unsigned v) { s.push_back(static_cast<char>(v & 0xFF)); }
// Low byte first, so 0x0809 becomes 09 08; bits above the sixteenth are lost.
inline void Put16(std::string& s, unsigned v) {
  Put8(s, v);
  Put8(s, v >> 8);
}
inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
// Overwrites four bytes in place without growing the string, so at + 4 must not exceed its size. A
// BOUNDSHEET starting at 1000 has its position field at 1004, past the record header.
inline void Patch32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// The length field has 16 bits and nothing is split here, so a caller with long data must divide
// it into records first, as SstWriter does.
inline void PutRecord(std::string& stream, std::uint16_t type, std::string_view data) {
  Put16(stream, type);
  Put16(stream, static_cast<unsigned>(data.size()));
  stream.append(data);
}

}  // namespace vellum::xls
