# Loaded by pdsperl before the script: files opened by Windows paths ("C:\x\y", "\\server\share\x",
# "\tmp\x") are opened at their host paths, as the perl of the PDS shell opens them on Windows.
package pdsperl_paths;
use strict;
use warnings;
use Symbol ();

my %drive;
for my $pair (split /;/, $ENV{QM_PDSPERL_DRIVES} // '') {
  my ($letter, $folder) = split /=/, $pair, 2;
  $drive{lc $letter} = $folder if defined $folder && $folder ne '';
}
my $unc = $ENV{QM_PDSPERL_UNC} // '';
delete $ENV{QM_PDSPERL_DRIVES};
delete $ENV{QM_PDSPERL_UNC};

sub host_path {
  my ($p) = @_;
  return $p if !defined $p || ref $p;
  if ($p =~ /^([A-Za-z]):[\\\/]?(.*)$/s) {
    my $root = $drive{lc $1};
    return $p unless defined $root;
    (my $rest = $2) =~ tr{\\}{/};
    return "$root/$rest";
  }
  if ($p =~ /^\\\\([^\\\/]+)[\\\/](.*)$/s) {
    return $p if $unc eq '';
    (my $rest = $2) =~ tr{\\}{/};
    return "$unc/$1/$rest";
  }
  if ($p =~ /^\\/) {
    (my $q = $p) =~ tr{\\}{/};
    return $q;
  }
  return $p;
}

*CORE::GLOBAL::open = sub (*;$@) {
  my $fh = $_[0];
  # A bareword handle arrives as its name: it belongs to the caller's package.
  $fh = Symbol::qualify_to_ref($fh, scalar caller) if defined $fh && !ref $fh;
  if (@_ == 2) {
    my $spec = $_[1];
    if ($spec !~ /\|/ && $spec =~ /^(\s*(?:\+?<|\+?>>?)?\s*)(.*?)\s*$/s) {
      $spec = $1 . host_path($2);
    }
    return defined $_[0] && !ref $_[0] ? CORE::open($fh, $spec) : CORE::open($_[0], $spec);
  }
  if (@_ >= 3) {
    my ($mode, @rest) = @_[1 .. $#_];
    @rest = (host_path($rest[0]), @rest[1 .. $#rest]) if @rest == 1 || $mode !~ /\|/;
    return defined $_[0] && !ref $_[0] ? CORE::open($fh, $mode, @rest) : CORE::open($_[0], $mode, @rest);
  }
  return CORE::open($_[0]);
};

1;
