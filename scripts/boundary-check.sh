#!/usr/bin/env bash
# The elevation boundary's one door, checked from the sources (no build needed):
# - every call in product code of a Win32 function that acts on a name or starts code (files, folders,
#   links, the places names come from, DLL loads, processes, the registry, services, named kernel objects,
#   windows found by title, COM servers) stands in the room allowed for its kind;
# - every such function is named in the tables of docs/security.md;
# - every wait without a time limit (INFINITE) is named, with its file and function, in the table of such
#   waits there.
# Product code is app/, common/, upgrade/, workspace/, package/, driver/, secure_files/ and framework/:
# not the tests, the stand-ins, the benchmarks or the tool driver.
#
# Usage: bash scripts/boundary-check.sh [--root DIR]
# Exit code 0 when all holds; 1 with one line per offence (file:line: function: why) otherwise.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${1:-}" = --root ]; then
  root=$(cd "$2" && pwd)
fi
cd "$root"

product_folders=(app common upgrade workspace package driver secure_files framework)
sources=()
for folder in "${product_folders[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r file; do sources+=("$file"); done < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) | LC_ALL=C sort)
done
if [ ! -f docs/security.md ]; then
  echo "boundary-check: docs/security.md is missing" >&2
  exit 1
fi

# perl-base is part of every Debian system: nothing to install.
exec perl -e '
use strict;
use warnings;

# kind => [room prefixes (a folder ending in "/" or one file), what the room is, functions...]
my @kinds = (
  ["file", ["secure_files/"], "the file room (secure_files/)",
   qw(CreateFileW CreateFileA CreateFile2 CreateFileTransactedW NtCreateFile NtOpenFile ZwCreateFile ZwOpenFile
      OpenFileById ReOpenFile DeleteFileW DeleteFileA RemoveDirectoryW RemoveDirectoryA CreateDirectoryW
      CreateDirectoryA CreateDirectoryExW SHCreateDirectoryExW SHCreateDirectory MoveFileW MoveFileA MoveFileExW
      MoveFileExA MoveFileWithProgressW CopyFileW CopyFileA CopyFileExW CopyFile2 ReplaceFileW SetFileAttributesW
      SetFileAttributesA GetFileAttributesW GetFileAttributesA GetFileAttributesExW FindFirstFileW FindFirstFileA
      FindFirstFileExW FindFirstStreamW CreateHardLinkW CreateSymbolicLinkW SetFileInformationByHandle
      GetTempFileNameW SetCurrentDirectoryW PathFileExistsW GetDiskFreeSpaceExW GetDriveTypeW GetVolumePathNameW
      GetVolumeInformationW SetNamedSecurityInfoW GetNamedSecurityInfoW GetFileSecurityW SetFileSecurityW
      EncryptFileW DecryptFileW GetShortPathNameW GetLongPathNameW GetTempPathW GetTempPath2W SHGetFolderPathW
      SHGetKnownFolderPath GetEnvironmentVariableW ExpandEnvironmentStringsW SearchPathW _wfopen _wopen fopen)],
  ["DLL load", ["common/system_library.cpp", "upgrade/library_loader.cpp"],
   "the DLL loaders (common/system_library.cpp, upgrade/library_loader.cpp)",
   qw(LoadLibraryW LoadLibraryA LoadLibraryExW LoadLibraryExA LoadPackagedLibrary AddDllDirectory SetDllDirectoryW
      SetDllDirectoryA SetDefaultDllDirectories)],
  ["process", ["common/hidden_process.cpp"], "the process room (common/hidden_process.cpp)",
   qw(CreateProcessW CreateProcessA CreateProcessAsUserW CreateProcessWithTokenW CreateProcessWithLogonW
      ShellExecuteW ShellExecuteA ShellExecuteExW ShellExecuteExA WinExec _wsystem system _wpopen _popen
      _wspawnl _wspawnv _wexecl _wexecv)],
  ["registry", ["common/registry.cpp"], "the registry room (common/registry.cpp)",
   qw(RegOpenKeyExW RegOpenKeyExA RegOpenKeyW RegCreateKeyExW RegCreateKeyW RegSetValueExW RegSetKeyValueW
      RegQueryValueExW RegGetValueW RegDeleteKeyW RegDeleteKeyExW RegDeleteValueW RegDeleteTreeW RegEnumKeyExW
      RegEnumValueW RegLoadKeyW RegSaveKeyW RegRestoreKeyW RegOpenCurrentUser RegOverridePredefKey
      RegConnectRegistryW SHGetValueW SHSetValueW SHRegGetValueW SetupDiOpenDevRegKey SetupDiCreateDevRegKeyW)],
  ["service", ["driver/driver_status.cpp"], "the service room (driver/driver_status.cpp)",
   qw(OpenSCManagerW OpenServiceW CreateServiceW DeleteService StartServiceW ControlService ChangeServiceConfigW)],
  ["named object", ["common/named_objects.cpp"], "the named-object room (common/named_objects.cpp)",
   qw(CreateMutexW CreateMutexExW OpenMutexW CreateEventW CreateEventExW OpenEventW CreateSemaphoreW
      CreateSemaphoreExW OpenSemaphoreW CreateFileMappingW OpenFileMappingW CreateWaitableTimerW
      CreateWaitableTimerExW OpenWaitableTimerW CreateJobObjectW OpenJobObjectW CreateNamedPipeW CallNamedPipeW
      WaitNamedPipeW CreateMailslotW CreatePrivateNamespaceW OpenPrivateNamespaceW CreateBoundaryDescriptorW
      FindWindowW FindWindowA FindWindowExW GlobalAddAtomW GlobalFindAtomW)],
  ["COM server", ["framework/file_dialog.cpp"], "the file dialog (framework/file_dialog.cpp)",
   qw(CoCreateInstance CoCreateInstanceEx CoGetClassObject CoGetObject)],
);

# Objects made without a name are no act on a name: the argument (from 0) that carries the name.
my %name_argument = (CreateMutexW => 2, CreateEventW => 3, CreateSemaphoreW => 3, CreateFileMappingW => 5,
                     CreateWaitableTimerW => 2, CreateJobObjectW => 1, CreateMutexExW => 1, CreateEventExW => 1,
                     CreateSemaphoreExW => 3, CreateWaitableTimerExW => 1);

my (%kind_of, %rooms_of, %room_text_of);
for my $k (@kinds) {
  my ($kind, $rooms, $text, @functions) = @$k;
  for my $f (@functions) { $kind_of{$f} = $kind; $rooms_of{$f} = $rooms; $room_text_of{$f} = $text; }
}
my $function_pattern = join("|", sort { length($b) <=> length($a) } keys %kind_of);

# The tables of docs/security.md: every `Name` in a table row, and the rows of the waits table.
open(my $doc, "<", "docs/security.md") or die "docs/security.md: $!";
my (%named_in_table, @wait_rows);
my $in_waits = 0;
while (my $line = <$doc>) {
  if ($line =~ /^#/) { $in_waits = ($line =~ /waits without a time limit/i) ? 1 : 0; next; }
  next unless $line =~ /^\|/;
  $named_in_table{$1} = 1 while $line =~ /`([A-Za-z_][A-Za-z0-9_]*)`/g;
  push @wait_rows, $line if $in_waits;
}
close $doc;

# Comments and string literals blanked (newlines kept, so lines still count).
sub code_only {
  my ($text) = @_;
  $text =~ s{(//[^\n]*)|(/\*.*?\*/)|("(?:\\.|[^"\\\n])*")|(\x27(?:\\.|[^\x27\\\n])*\x27)}{
    my $m = $&; (defined $3 || defined $4) ? "\"\"" : do { (my $n = $m) =~ s/[^\n]//g; $n } }gse;
  return $text;
}

# The arguments of the call whose "(" is at offset open in text, split at the top level.
sub call_arguments {
  my ($text, $open) = @_;
  my ($depth, $start, @arguments) = (0, $open + 1);
  for (my $i = $open; $i < length $text; $i++) {
    my $c = substr($text, $i, 1);
    if ($c eq "(" || $c eq "{" || $c eq "[") { $depth++; }
    elsif ($c eq ")" || $c eq "}" || $c eq "]") {
      $depth--;
      if ($depth == 0) { push @arguments, substr($text, $start, $i - $start); last; }
    } elsif ($c eq "," && $depth == 1) { push @arguments, substr($text, $start, $i - $start); $start = $i + 1; }
  }
  s/^\s+|\s+$//g for @arguments;
  return @arguments;
}

# The function a line stands in: the nearest line above, at the left margin, that opens a definition.
sub enclosing_function {
  my ($lines, $index) = @_;
  for (my $i = $index; $i >= 0; $i--) {
    my $l = $lines->[$i];
    next unless $l =~ /^[A-Za-z_~]/;
    next if $l =~ /^(namespace|using|typedef|template|struct|class|enum|extern|static_assert)\b/;
    return $1 if $l =~ /([A-Za-z_~][A-Za-z0-9_]*)\s*\(/;
  }
  return "";
}

my (@offences, $acts, $waits, %files_with_acts);
$acts = 0; $waits = 0;
for my $file (@ARGV) {
  open(my $in, "<", $file) or die "$file: $!";
  local $/; my $raw = <$in>; close $in;
  my $code = code_only($raw);
  my @lines = split /\n/, $code, -1;
  while ($code =~ /(?<![A-Za-z0-9_])(?:::\s*)?($function_pattern)\s*\(/g) {
    my ($function, $open) = ($1, $+[0] - 1);
    my $before = substr($code, 0, $-[1]);
    next if $before =~ /(?:\.|->)\s*(?:::\s*)?$/;   # a method of our own with the same name
    my $line = ($before =~ tr/\n//) + 1;
    if (exists $name_argument{$function}) {
      my @arguments = call_arguments($code, $open);
      my $name = $arguments[$name_argument{$function}] // "";
      next if $name =~ /^(nullptr|NULL|0)$/;
    }
    $acts++;
    $files_with_acts{$file} = 1;
    my $in_room = grep { substr($file, 0, length $_) eq $_ && (substr($_, -1) eq "/" || $file eq $_) } @{$rooms_of{$function}};
    push @offences, "$file:$line: $function: a $kind_of{$function} act outside $room_text_of{$function}" unless $in_room;
    push @offences, "$file:$line: $function: not named in the tables of docs/security.md" unless $named_in_table{$function};
  }
  while ($code =~ /(?<![A-Za-z0-9_])INFINITE(?![A-Za-z0-9_])/g) {
    my $line = (substr($code, 0, $-[0]) =~ tr/\n//) + 1;
    my $function = enclosing_function(\@lines, $line - 1);
    $waits++;
    my $listed = grep { index($_, "`$file`") >= 0 && ($function eq "" || index($_, "`$function`") >= 0) } @wait_rows;
    push @offences, "$file:$line: INFINITE in $function: a wait without a time limit that the table of such waits in docs/security.md does not name (`$file`, `$function`)"
      unless $listed;
  }
}

if (@offences) {
  print "$_\n" for @offences;
  printf "boundary-check: %d offence%s\n", scalar @offences, @offences == 1 ? "" : "s";
  exit 1;
}
printf "boundary-check: %d acts on names in %d files, each in its room and named in docs/security.md; %d waits without a time limit, each in its table\n",
  $acts, scalar keys %files_with_acts, $waits;
exit 0;
' -- "${sources[@]}"
