#pragma once
// The question-bank package entry of an e-paper run. The launcher writes no configuration, so the
// run must not depend on a server configuration file for its one package.
namespace qx {

class TLocalParam;
class TRunRules;
struct TTKData;

// Makes sure the server configuration exists and holds an entry for the run's package number
// (number 1 when none is set yet), with the default package name, archiver and connection. A new
// configuration is an e-paper one outside the exam room.
void QX_EnsureDefaultPackage(TLocalParam& param, const TRunRules& way);
// The entry of package n; nullptr when the configuration has none.
const TTKData* QX_FindPackage(const TLocalParam& param, int n);

}  // namespace qx
