/*
 * Assembles manifest XML by joining strings. Values go in unescaped, so callers must pass text
 * that is already valid XML; the signing helpers later search for the exact root tags written
 * here.
 */
#include "support/manifest_builder.h"

namespace orv::test {

std::string BuildManifest(const std::string& mainVersion, const std::vector<ManifestEntrySpec>& entries) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<RootNode>\r\n  <mainversion>" + mainVersion +
                    "</mainversion>\r\n  <Struct>\r\n";
  for (const ManifestEntrySpec& e : entries) {
    xml += "    <File><filename>" + e.fileName + "</filename><plugname/><instruction/><createdate/><updatedate/>";
    xml += "<version>" + e.version + "</version><plugtype/><plugfiletype/><dir>" + e.dir + "</dir>";
    xml += "<downaddress>" + e.downAddress + "</downaddress>" + e.extra + "</File>\r\n";
  }
  xml += "  </Struct>\r\n</RootNode>\r\n";
  return xml;
}

}  // namespace orv::test
