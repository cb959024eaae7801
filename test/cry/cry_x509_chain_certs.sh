#!/bin/sh
# Makes the certificates of the chain and identity tests in the directory $1 with the openssl
# command: a root (RSA), intermediates (P-256) and leaves, each NAME.pem with its key NAME.key.
# Two openssl runs a certificate (the request makes its key; serial and DER need none): each
# start costs about a tenth of a second of CPU and half a second of wall time on a busy machine.
set -e
cd "$1"

# newkey KIND: the request's -newkey arguments for a key of KIND (rsa|ec|ed25519).
newkey() {
  case $1 in
    rsa) echo "rsa:2048" ;;
    ec) echo "ec -pkeyopt ec_paramgen_curve:P-256" ;;
    ed25519) echo "ed25519" ;;
  esac
}

# cert NAME KEYKIND ISSUER DAYS [EXTENSION...]: NAME's key, a certificate with subject CN=NAME
# signed by ISSUER (its .pem and .key; "self" signs with NAME's own key), valid from now on.
cert() {
  name=$1 kind=$2 issuer=$3 days=$4
  shift 4
  : > "$name.ext"
  for e in "$@"; do echo "$e" >> "$name.ext"; done
  # shellcheck disable=SC2046 # newkey's words are separate arguments
  openssl req -new -newkey $(newkey "$kind") -nodes -keyout "$name.key" -subj "/CN=$name" -out "$name.csr"
  if [ "$issuer" = self ]; then
    openssl x509 -req -in "$name.csr" -signkey "$name.key" -days "$days" -set_serial 1 -extfile "$name.ext" -out "$name.pem"
  else
    openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -days "$days" \
      -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" -extfile "$name.ext" -out "$name.pem"
  fi
  # PEM is the DER in base64.
  sed '/^-----/d' "$name.pem" | base64 -d > "$name.der"
}

ca='basicConstraints=critical,CA:TRUE'
cert root rsa self 3650 "$ca" 'keyUsage=keyCertSign,cRLSign'
cert inter ec root 3650 "$ca" 'keyUsage=keyCertSign'
cert leaf ec inter 365 'keyUsage=digitalSignature'
cert direct rsa root 365
cert stranger1 ec self 3650 "$ca"
cert stranger2 rsa stranger1 3650 "$ca"
cert notca ec root 3650 'basicConstraints=CA:FALSE'
cert undernotca ec notca 365
cert inter0 ec root 3650 'basicConstraints=critical,CA:TRUE,pathlen:0'
cert sub ec inter0 3650 "$ca"
cert deep ec sub 365
# The same subject as inter with a key of its own: what it signs names inter as its issuer.
mkdir impostor
(cd impostor && cp ../root.pem ../root.key . && cert inter ec root 3650 "$ca" && cert foreign ec inter 365 &&
  cp foreign.pem foreign.key ..)
cert encipher ec inter 365 'keyUsage=keyEncipherment'
cert nonrep ec inter 365 'keyUsage=nonRepudiation'
cert server ec inter 365 'extendedKeyUsage=serverAuth'
cert webpeer ec inter 365 'extendedKeyUsage=serverAuth,clientAuth'
cert signdata ec inter 365 'keyUsage=digitalSignature' 'extendedKeyUsage=serverAuth'
cert codesign ec inter 365 'extendedKeyUsage=codeSigning'
cert anyeku ec inter 365 'extendedKeyUsage=anyExtendedKeyUsage'
cert plain ec inter 365
cert edleaf ed25519 inter 365 'keyUsage=digitalSignature'
