# pdsqsub.cmd: the PDS batch job entry, run as
#   pdsperl -S pdsqsub.cmd <n> <server> <log name> '<value>' ...
# It starts the server named by its second argument from the folder of this script ("name.exe"
# finds the program "name"), without a shell, and ends with the server's exit code. The job line is
# not quoted, so the words up to the first one beginning with "'" make the log name, joined by one
# blank; each later value loses its enclosing single quotes, and a value the line split at blanks is
# joined again.
use strict;
use warnings;
use File::Basename qw(dirname);

sub fail {
  print STDERR "pdsqsub.cmd: $_[0]\n";
  exit 1;
}

fail("usage: pdsperl -S pdsqsub.cmd <n> <server> <log name> '<value>' ...") if @ARGV < 2;
my (undef, $server, @words) = @ARGV;
fail("server '$server' is no program name") if $server eq '' || $server =~ m{[\\/]} || $server =~ /^\.\.?$/;

my @log;
push @log, shift @words while @words && $words[0] !~ /^'/;
my @values;
while (@words) {
  my $value = shift @words;
  if ($value =~ /^'/) {
    $value .= ' ' . shift @words while @words && ($value eq "'" || $value !~ /'$/);
    $value =~ s/^'//;
    $value =~ s/'$//;
  }
  push @values, $value;
}

# The server beside this script: its own name, else without ".exe", letter case ignored.
my $folder = dirname($0);
my @names = ($server);
push @names, $1 if $server =~ /^(.+)\.exe$/i;
my $program;
NAME: for my $name (@names) {
  my $path = "$folder/$name";
  if (-f $path && -x _) { $program = $path; last; }
  opendir(my $dir, $folder) or last;
  for my $entry (readdir $dir) {
    next unless lc $entry eq lc $name;
    my $candidate = "$folder/$entry";
    if (-f $candidate && -x _) { $program = $candidate; last NAME; }
  }
}
fail("server '$server' not found in $folder") unless defined $program;

my @args = (join(' ', @log), @values);
{ no warnings 'exec'; exec { $program } $program, @args; }
fail("cannot start $program: $!");
