#!/bin/sh
# Makes the certificates of the chain and identity tests in the directory $1 with the openssl
# command: a root (RSA), intermediates (P-256) and leaves, each NAME.pem with its key NAME.key.
set -e
cd "$1"

key() {  # key NAME rsa|ec|ed25519
  case $2 in
    rsa) openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" ;;
    ec) openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" ;;
    ed25519) openssl genpkey -algorithm ED25519 -out "$1.key" ;;
  esac
}

# cert NAME KEYKIND ISSUER DAYS [EXTENSION...]: NAME's key, a certificate with subject CN=NAME
# signed by ISSUER (its .pem and .key; "self" signs with NAME's own key), valid from now on.
cert() {
  name=$1 kind=$2 issuer=$3 days=$4
  shift 4
  key "$name" "$kind"
  : > "$name.ext"
  for e in "$@"; do echo "$e" >> "$name.ext"; done
  openssl req -new -key "$name.key" -subj "/CN=$name" -out "$name.csr"
  if [ "$issuer" = self ]; then
    openssl x509 -req -in "$name.csr" -signkey "$name.key" -days "$days" -set_serial 1 -extfile "$name.ext" -out "$name.pem"
  else
    openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -days "$days" \
      -set_serial "0x$(openssl rand -hex 8)" -extfile "$name.ext" -out "$name.pem"
  fi
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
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
