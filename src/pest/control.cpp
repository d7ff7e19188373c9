// The files that make a case run: the control file, the forward run in its
// two forms, the tables to read the results by and the commands of a master
// and its agents.
#include <algorithm>
#include <map>
#include <set>

#include "numbers/numbers.h"
#include "pest/pest.h"

namespace cropzone::pest {

namespace {

// A word of a POSIX shell script: as it is when no character of it means
// anything to the shell, else in single quotes.
std::string shellWord(std::string_view text) {
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.,+=:@/";
  // An empty text must also be quoted: unquoted, it would vanish from the command line instead of
  // standing as an empty argument.
  if (!text.empty() && text.find_first_not_of(kPlain) == std::string_view::npos) return std::string(text);
  std::string word = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and opens the word again: it's becomes 'it'\''s'.
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// A path of a Windows command script: its separators "\", in double quotes
// with each "%" doubled (a batch file reads "%%" as one). The caller's
// paths hold no double quote (pestWordProblem).
std::string cmdWord(std::string_view text) {
  // For example, out/50%.csv becomes "out\50%%.csv", with the double quotes as part of the word.
  std::string word = "\"";
  for (const char c : text) {
    if (c == '/') {
      word += '\\';
    } else if (c == '%') {
      word += "%%";
    } else {
      word += c;
    }
  }
  return word + "\"";
}

// Both the control file and the parameters table take their word from here, so the two agree. The
// control file needs PEST's own spellings.
std::string transformWord(Transform transform) {
  switch (transform) {
    case Transform::kFixed: return "fixed";
    case Transform::kTied: return "tied";
    // This case leaves the switch for the return below it, and there is no default, so a compiler
    // can warn when a new Transform has no case here.
    case Transform::kNone: break;
  }
  return "none";
}

// A CSV cell: as it is, or in double quotes when it holds a comma or quote.
std::string csvCell(std::string_view text) {
  // Line breaks are in the set too, since a bare one would end the CSV row in the middle of the
  // cell.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string cell = "\"";
  // A quote inside the cell is doubled, as CSV readers expect: a"b becomes "a""b".
  for (const char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
  return cell + "\"";
}

// The commands of the chain, in the order the forward run takes them, with
// the report's options the measured values need.
std::string reportOptions(const CaseSettings& settings) {
  // The leading space belongs to the result, so that callers can append it directly after another
  // option. Both report steps of both scripts use it and so run with the same setting.
  return settings.landSideTable ? " --observations" : "";
}

}  // namespace

std::string controlFileName(std::string_view tag) { return std::string(tag) + ".pst"; }
// The control file's model command and the commands text both take the script's name from here, so
// the script must be saved under this name. The remark at the top of composeForwardRunCmd spells
// out the .sh name by hand and has to be changed along with it.
std::string forwardRunName(std::string_view tag, bool windows) {
  return "pest-" + std::string(tag) + "-forward" + (windows ? ".cmd" : ".sh");
}
std::string parametersTableName(std::string_view tag) {
  return "pest-" + std::string(tag) + "-parameters.csv";
}
std::string observationsTableName(std::string_view tag) {
  return "pest-" + std::string(tag) + "-observations.csv";
}
std::string commandsName(std::string_view tag) { return "pest-" + std::string(tag) + "-commands.txt"; }

// Returns the script as text and writes no file. The order of the steps matters: old outputs go
// first, the inputs are made before MODFLOW 6 runs, and the report that reads the results comes
// last. Each step ends in "|| exit 1", since a shell would otherwise go on after a failure and
// return the status of the last command only.
std::string composeForwardRunSh(const CaseSettings& settings) {
  // The quoted form is for the command lines; the script's remarks show the tag as it is.
  const std::string tag = shellWord(settings.tag);
  std::string out =
      "#!/bin/sh\n"
      "# The forward run of the PEST++ case " + settings.tag + " (written by cropzone-pest): PEST++ runs\n"
      "# it in the scenario's folder after writing the parameter files. It removes\n"
      "# the last run's outputs, so that no step reads them, then runs the checked\n"
      "# chain, and exits non-zero when a step fails, so that PEST++ counts the run\n"
      "# as failed. MODFLOW 6 is $MF6, else mf6 on PATH; the other programs are\n"
      "# found on PATH.\n"
      "cd \"$(dirname \"$0\")\" || exit 1\n"
      "MF6=\"${MF6:-mf6}\"\n";
  // With -f a file that does not exist is no error, which the first run needs, and "--" keeps a
  // name that begins with "-" from being read as an option.
  out += "rm -f --";
  std::size_t width = 5;
  for (const std::string& file : settings.removed) {
    const std::string word = shellWord(file);
    // Long lists are wrapped with a backslash at the line's end, which the shell reads as one
    // command. With width at 80, a word of 12 characters makes 92, over 90, so it starts a new
    // line and width becomes 1 + 12 + 1 = 14.
    if (width + word.size() > 90) {
      out += " \\\n ";
      width = 1;
    }
    out += " " + word;
    width += word.size() + 1;
  }
  out += " || exit 1\n";
  out += "cropzone-report -q --strict" + reportOptions(settings) + " -- " + tag + " || exit 1\n";
  out += "cropzone-ts " + tag + " || exit 1\n";
  if (settings.simulation.empty()) {
    // The quotes let the program's path hold spaces; they also mean that MF6 can name a program
    // only, not a program with arguments.
    out += "\"$MF6\" || exit 1\n";
  } else {
    // The parentheses start a subshell, so the change of folder ends with it and the report below
    // runs in the script's folder again. A cd that fails skips MODFLOW 6 and fails the step as
    // well.
    out += "(cd " + shellWord(settings.simulation) + " && \"$MF6\") || exit 1\n";
  }
  // The scenario's own observation CSVs are here, where cropzone-mf6
  // --model named them; the report finds the simulation's listing from
  // the name-file lines.
  out += "cropzone-report -q --strict" + reportOptions(settings) + " --observed . -- " + tag +
         " || exit 1\n";
  return out;
}

// Follows the same steps in the same order as composeForwardRunSh, so a change to one belongs in
// the other too. Lines end in CR LF, and setlocal keeps the default given to MF6 out of the
// caller's environment.
std::string composeForwardRunCmd(const CaseSettings& settings) {
  const std::string tag = cmdWord(settings.tag);
  std::string out =
      "@echo off\r\n"
      "rem The forward run of the PEST++ case " + settings.tag + " (written by cropzone-pest), for\r\n"
      "rem Windows: as pest-" + settings.tag + "-forward.sh, it removes the last run's outputs,\r\n"
      "rem runs the checked chain and exits non-zero when a step fails. MODFLOW 6\r\n"
      "rem is %MF6%, else mf6 on PATH.\r\n"
      "setlocal\r\n"
      "cd /d \"%~dp0\" || exit /b 1\r\n"
      "if \"%MF6%\"==\"\" set \"MF6=mf6\"\r\n";
  for (const std::string& file : settings.removed) {
    // Each file has a line of its own with a test for its existence, because del, unlike rm -f,
    // complains of a file that is missing.
    out += "if exist " + cmdWord(file) + " del /f /q " + cmdWord(file) + " || exit /b 1\r\n";
  }
  out += "cropzone-report -q --strict" + reportOptions(settings) + " -- " + tag + " || exit /b 1\r\n";
  out += "cropzone-ts " + tag + " || exit /b 1\r\n";
  if (settings.simulation.empty()) {
    out += "\"%MF6%\" || exit /b 1\r\n";
  } else {
    // A batch file has no subshell as used in the .sh form, so pushd and popd enter and leave the
    // simulation's folder.
    out += "pushd " + cmdWord(settings.simulation) + " || exit /b 1\r\n";
    out += "\"%MF6%\"\r\n";
    // The result is tested on a line of its own rather than with "||" after the program, so that
    // popd runs whether the step fails or not. The last report needs the script's folder, since it
    // is given "." to look in.
    out += "if errorlevel 1 (popd & exit /b 1)\r\n";
    out += "popd\r\n";
  }
  out += "cropzone-report -q --strict" + reportOptions(settings) + " --observed . -- " + tag +
         " || exit /b 1\r\n";
  out += "exit /b 0\r\n";
  return out;
}

// Composes the control file section by section. PEST++ reads many of these lines by position, so
// the order of the fields within a line must stay as it is. Names and paths are written unquoted
// between spaces, so none of them may contain a space.
std::string composeControlFile(const CaseSettings& settings, const std::vector<Parameter>& parameters,
                               const std::vector<Observation>& observations,
                               const std::vector<std::pair<std::string, std::string>>& templates,
                               const std::vector<std::pair<std::string, std::string>>& instructions) {
  // The groups are gathered before anything is written, because their numbers stand in the control
  // data, ahead of the groups themselves. A group is listed once, in the order of first use:
  // parameters of files A, B and A again give the two groups A and B.
  std::vector<std::string> parameterGroups;
  for (const Parameter& p : parameters) {
    const std::string group(kParameterKeys[p.file]);
    if (std::find(parameterGroups.begin(), parameterGroups.end(), group) == parameterGroups.end()) {
      parameterGroups.push_back(group);
    }
  }
  // The observation's group comes from its series name, so all times of one series share a group
  // and are weighed together in the objective function's parts.
  std::vector<std::string> observationGroups;
  for (const Observation& o : observations) {
    if (std::find(observationGroups.begin(), observationGroups.end(), o.group) == observationGroups.end()) {
      observationGroups.push_back(o.group);
    }
  }
  std::string out;
  out += "pcf\n";
  out += "# The PEST++ case " + settings.tag + ", written by cropzone-pest: see " +
         commandsName(settings.tag) + "\n";
  out += "* control data\n";
  out += "restart estimation\n";
  // The counts must match the rows written below: 12 parameters in 3 groups with 40 observations
  // in 5 groups give "12 40 3 0 5". The 0 is the number of prior information equations, as no such
  // section is written.
  out += std::to_string(parameters.size()) + " " + std::to_string(observations.size()) + " " +
         std::to_string(parameterGroups.size()) + " 0 " + std::to_string(observationGroups.size()) +
         "\n";
  // The numbers of template and instruction files must equal the pairs listed under model input
  // and model output.
  out += std::to_string(templates.size()) + " " + std::to_string(instructions.size()) +
         " double point 1\n";
  out += "10.0 -2.0 0.3 0.01 10\n";
  out += "10.0 10.0 0.001\n";
  out += "0.1\n";
  out += std::to_string(settings.iterations) + " 0.005 4 4 0.005 4\n";
  out += "0 0 0\n";
  out += "* parameter groups\n";
  for (const std::string& group : parameterGroups) {
    out += group + " relative 0.01 0.0 switch 2.0 parabolic\n";
  }
  out += "* parameter data\n";
  for (const Parameter& p : parameters) {
    // The "1.0 0.0" after the group is the scale and offset, which leave a value unchanged on its
    // way into the template.
    out += p.name + " " + transformWord(p.transform) + " relative " + numberToText(p.value) + " " +
           numberToText(p.lower) + " " + numberToText(p.upper) + " " +
           std::string(kParameterKeys[p.file]) + " 1.0 0.0 1\n";
  }
  for (const Parameter& p : parameters) {
    // The ties take a second pass because PEST expects them after the last parameter row, still
    // within the same section. Each names the tied parameter, then its parent.
    if (p.transform == Transform::kTied) out += p.name + " " + p.parent + "\n";
  }
  out += "* observation groups\n";
  for (const std::string& group : observationGroups) out += group + "\n";
  out += "* observation data\n";
  for (const Observation& o : observations) {
    // The measured value and weight are read through the pointer into the MeasuredFile, which must
    // therefore still exist and be unmoved here.
    out += o.name + " " + numberToText(o.measured->value) + " " + numberToText(o.measured->weight) +
           " " + o.group + "\n";
  }
  out += "* model command line\n";
  // The script is named without a folder, so the command works only when PEST++ is started in the
  // folder that holds it.
  out += settings.windows ? "cmd /c " + forwardRunName(settings.tag, true) + "\n"
                          : "sh " + forwardRunName(settings.tag, false) + "\n";
  out += "* model input\n";
  // In each pair the PEST file comes first, then the model's own file: a template with the input
  // it fills, below an instruction file with the output it reads.
  for (const auto& [tpl, file] : templates) out += tpl + " " + file + "\n";
  out += "* model output\n";
  for (const auto& [ins, file] : instructions) out += ins + " " + file + "\n";
  // The instructions cross a CSV's cells with "w": a comma ends a word.
  out += "++additional_ins_delimiters(,)\n";
  out += "++ies_num_reals(" + std::to_string(settings.realizations) + ")\n";
  out += "++sweep_parameter_csv_file(" + settings.sweepTable + ")\n";
  out += "++sweep_output_csv_file(" + settings.sweepOutput + ")\n";
  // A run that fails fails again with the same values: PEST++ need not
  // send it to another agent.
  out += "++max_run_fail(1)\n";
  return out;
}

// Lets a reader trace a parameter's name back to its place in the parameter files.
std::string composeParametersTable(const std::vector<Parameter>& parameters) {
  std::string out = "name,file,line,land_unit,value,lower,upper,transform,parent\n";
  for (const Parameter& p : parameters) {
    // The stored line counts from 0 and the table from 1, so 41 is written as 42. A land unit of 0
    // means that the parameter belongs to none, and its cell stays empty.
    out += p.name + "," + parameterFileName(kParameterKeys[p.file]) + "," + std::to_string(p.line + 1) +
           "," + (p.land == 0 ? std::string() : std::to_string(p.land)) + "," + numberToText(p.value) +
           "," + numberToText(p.lower) + "," + numberToText(p.upper) + "," + transformWord(p.transform) +
           "," + p.parent + "\n";
  }
  return out;
}

// The csvs must be the same list, in the same order, that planObservations was given, since an
// observation holds only an index into it.
std::string composeObservationsTable(const std::vector<Observation>& observations,
                                     const std::vector<OutputCsv>& csvs) {
  std::string out = "name,measured,time,value,weight,group,csv,line,cell,measured_line\n";
  for (const Observation& o : observations) {
    const Measurement& m = *o.measured;
    // The measured name and the path may hold commas or quotes and go through csvCell; the
    // observation's name and group are made of pestWord's characters and need no quoting.
    out += o.name + "," + csvCell(m.name) + "," + numberToText(m.time) + "," + numberToText(m.value) +
           "," + numberToText(m.weight) + "," + o.group + "," + csvCell(csvs[o.csv].path) + "," +
           std::to_string(o.row + 2) + "," + std::to_string(o.column + 1) + "," +
           std::to_string(m.line) + "\n";
  }
  return out;
}

// Composes the instructions for the person who runs the case. File names, port and counts come
// from the same settings and name functions as the control file, so the text describes the case as
// written.
std::string composeCommands(const CaseSettings& settings) {
  const std::string pst = controlFileName(settings.tag);
  const std::string port = std::to_string(settings.port);
  // An empty scenario means that the copied folder is itself the place to start the agent;
  // otherwise it is the scenario's folder within the copy.
  const std::string agentFolder =
      settings.scenario.empty() ? std::string("the copy") : "its folder " + settings.scenario;
  std::string out;
  out += "The PEST++ case " + settings.tag + ", written by cropzone-pest in this folder (the scenario's).\n\n";
  out += "Each run writes the parameter files from the templates, then runs " +
         forwardRunName(settings.tag, settings.windows) + ":\n"
         "the last run's outputs removed, cropzone-report --strict, cropzone-ts,\n"
         "MODFLOW 6 ($MF6, else mf6 on PATH) in " +
         (settings.simulation.empty() ? std::string(".") : settings.simulation) +
         ", cropzone-report --strict --observed.\n"
         "A step that fails fails the run, which PEST++ records as failed.\n\n";
  out += "On this machine alone, here:\n";
  out += "  pestpp-ies " + pst + "        calibrate: " + std::to_string(settings.realizations) +
         " realizations, " + std::to_string(settings.iterations) + " iterations\n";
  out += "  pestpp-swp " + pst + "        run every parameter set of " + settings.sweepTable +
         " (into " + settings.sweepOutput + ")\n\n";
  out += "On many machines: one master, any number of agents.\n";
  // The master gives only a port to listen on, while an agent gives the master's host and the same
  // port; this is how PEST++ tells the two roles apart.
  out += "  master, here:          pestpp-ies " + pst + " /h :" + port + "\n";
  out += "  each agent, in a copy: pestpp-ies " + pst + " /h MASTER:" + port + "\n";
  out += "MASTER is the master's host name or address (127.0.0.1 on the same machine).\n";
  out += "An agent's copy is the folder that holds both the model and the scenario, copied\n"
         "whole to the agent's machine (one copy per agent); start the agent in " + agentFolder +
         ".\n";
  out += "Each agent's machine needs cropzone-ts, cropzone-report, cropzone-mf6 and\n"
         "cropzone-pest on PATH, MODFLOW 6 and PEST++. The master listens on port " + port +
         " of every\n"
         "address of its machine and takes any agent that connects: keep it behind a\n"
         "firewall, on a network of your own.\n";
  out += "pestpp-swp takes the same forms. Agents may start before or after the master; the\n"
         "master ends its agents when it ends. To stop the master early and keep what it\n"
         "has, write a file pest.stp holding 1 here.\n\n";
  out += "The results: " + settings.tag + ".phi.actual.csv (the objective function by iteration),\n" +
         settings.tag + ".0.par.csv and " + settings.tag + ".N.par.csv (the prior and the posterior\n" +
         "parameter ensembles), " + settings.tag + ".N.obs.csv (the simulated values), " +
         settings.tag + ".rec and\n" + settings.tag +
         ".rmr (the record, failed runs included). cropzone-report --pest . " + settings.tag +
         "\ndraws them; " + parametersTableName(settings.tag) + " and " +
         observationsTableName(settings.tag) + "\nsay what each name stands for.\n";
  return out;
}

}  // namespace cropzone::pest
